// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What the command line asks of the program.
struct Options {
    // --library PATH: exactly this file, with no search.
    std::optional<std::wstring> library;
};

// What the program says instead of opening its window, and its exit status.
struct Answer {
    std::wstring text;
    bool isError = false; // stderr rather than stdout; an error box rather than a note
    int status = 0;
};

// A command line's arguments as Windows splits them (quotes and
// backslashes as CommandLineToArgvW reads them), without the program's name.
std::vector<std::wstring> argumentsOf(const wchar_t* commandLine);
// The options, or the answer when the arguments ask for one or are wrong.
std::variant<Options, Answer> parseArguments(const std::vector<std::wstring>& arguments);
