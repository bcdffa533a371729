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
