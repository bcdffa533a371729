// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Whether an ELF file is whole enough to be mapped. The dynamic linker maps
// each loadable segment as the file's headers describe it; a segment that
// reaches past the end of a cut-off file is mapped all the same, and the
// first touch of its missing pages kills the process with SIGBUS before
// dlopen can fail. Returns what is wrong ("6000 bytes, its segments need
// 14328"), or an empty string when the file is not cut short, or is no ELF
// file at all (the loader's own reason says that better).
std::string truncatedElf(const std::string& path);

// Whether an ELF file of this program's class is built for another
// machine: "built for ARM64 (aarch64), not for this x86-64 machine". The
// loader says "No such file or directory" of such a file, which is there.
// Empty when it is built for this machine, or is no ELF file of this
// program's class (the loader names a wrong class itself).
std::string foreignElf(const std::string& path);

// What keeps a library file from being loaded safely that the loader
// would not say, or would say wrongly: cut short ("truncated: ...") or
// built for another machine. Empty when neither.
std::string elfProblem(const std::string& path);
