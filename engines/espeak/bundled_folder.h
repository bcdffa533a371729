// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

// The folder the bundled library's own files lie in: that of the file this
// code is linked into (a library's own, never the program's that loaded
// it, which may have other files beside it), or the program's folder when
// it is linked into the program. The install puts them in
// ../lib/tarvw-check from a program's folder; so first holding has them.
// The path of name in the first of those folders where holding(path) is
// true; empty when none.
std::filesystem::path bundledPath(const std::filesystem::path& name, bool (*holding)(const std::filesystem::path&));
