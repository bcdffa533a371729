// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"
#include "version.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::wstring_view usage =
    L"Usage: tarvw-check [--library PATH]\n"
    L"Checks a TARVW speech-synthesis library: pick a character, set its volume, speed and pitch, and hear it "
    L"speak.\n\n"
    L"  --library PATH  Load exactly this file instead of tarvw.dll from the program's folder or the system's.\n"
    L"  --help          Show this text.\n"
    L"  --version       Show the version.\n";

std::wstring version() { return TARVW_CHECK_VERSION_WIDE; }

} // namespace

std::vector<std::wstring> argumentsOf(const wchar_t* commandLine)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments)
        return {};
    // Element 0 is the program's name; min(count, 1) keeps a zero count from starting past the
    // end. "tarvw-check --library x.dll" gives {"--library", "x.dll"}.
    std::vector<std::wstring> result(arguments + std::min(count, 1), arguments + count);
    LocalFree(arguments);
    return result;
}

std::variant<Options, Answer> parseArguments(const std::vector<std::wstring>& arguments)
{
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& arg = arguments[i];
        // Help and version answer at once, before later arguments are checked: "--help --bogus"
        // shows the usage with success.
        if (arg == L"--help" || arg == L"-h" || arg == L"/?")
            return Answer{std::wstring(usage), false, EXIT_SUCCESS};
        if (arg == L"--version" || arg == L"-v")
            return Answer{L"tarvw-check " + version() + L"\n", false, EXIT_SUCCESS};
        // A "--library" with nothing after it falls to the else and is answered with "--library
        // needs a PATH"; a later --library replaces an earlier one.
        if (arg == L"--library" && i + 1 < arguments.size()) {
            options.library = arguments[++i];
        } else if (arg.starts_with(L"--library=")) {
            // "--library=" is 10 characters, so "--library=x.dll" gives "x.dll".
            options.library = arg.substr(10);
        } else {
            const std::wstring what = arg == L"--library" ? L"--library needs a PATH" : L"unknown argument '" + arg + L"'";
            // A usage error, as everywhere.
            return Answer{L"tarvw-check: " + what + L"\n\n" + std::wstring(usage), true, 2};
        }
    }
    // No arguments gives Options with no library.
    return options;
}
