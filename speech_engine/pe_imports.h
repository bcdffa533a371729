// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The DLLs a Windows program or DLL imports by name, read from the file's
// own bytes (its import directory), in the file's order. The file is
// outside input: every offset in it is checked against its size. nullopt,
// with problem saying why, for bytes that are no PE file or whose import
// table points outside them.
std::optional<std::vector<std::string>> peImports(std::string_view file, std::string& problem);
