// SPDX-License-Identifier: GPL-3.0-or-later
// The window's command line, as Windows hands it over in one string: split
// as CommandLineToArgvW splits it, then read as options or an answer.
#include "command_line.h"
#include "version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::wstring>;

// Shown by gtest as text, not as a list of numbers.
std::string narrow(const std::wstring& text)
{
    std::string bytes;
    for (const wchar_t unit : text)
        bytes += unit < 0x80 ? static_cast<char>(unit) : '?';
    return bytes;
}

} // namespace

// The program's name goes; quotes keep spaces in one argument and go;
// backslashes are plain except before a quote.
TEST(CommandLine, IsSplitAsWindowsSplitsIt)
{
    const struct {
        const wchar_t* line;
        Arguments arguments;
    } cases[] = {
        {L"tarvw-check.exe", {}},
        {L"\"C:\\Program Files\\tarvw-check\\tarvw-check.exe\" --help", {L"--help"}},
        {L"tarvw-check.exe --library \"C:\\Program Files\\x\\tarvw.dll\"",
         {L"--library", L"C:\\Program Files\\x\\tarvw.dll"}},
        {L"tarvw-check.exe   --library   C:\\lib\\tarvw.dll  ", {L"--library", L"C:\\lib\\tarvw.dll"}},
        {L"tarvw-check.exe \"--library=D:\\音声\\tarvw.dll\"", {L"--library=D:\\音声\\tarvw.dll"}},
        {L"tarvw-check.exe a\\\\\"b c\" d", {L"a\\b c", L"d"}},
        {L"tarvw-check.exe \"\"", {L""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.line));
        EXPECT_EQ(argumentsOf(c.line), c.arguments);
    }
}

TEST(CommandLine, OptionsOrTheAnswerInstead)
{
    const struct {
        Arguments arguments;
        std::optional<std::wstring> library; // when the window opens
        int status;                          // when it does not
        bool isError;
        std::wstring says; // the answer's first line
    } cases[] = {
        {{}, std::nullopt, -1, false, L""},
        {{L"--library", L"C:\\x\\tarvw.dll"}, L"C:\\x\\tarvw.dll", -1, false, L""},
        {{L"--library=C:\\x\\tarvw.dll"}, L"C:\\x\\tarvw.dll", -1, false, L""},
        {{L"--library=C:\\a.dll", L"--library", L"C:\\b.dll"}, L"C:\\b.dll", -1, false, L""},
        {{L"--library", L"--help"}, L"--help", -1, false, L""},
        {{L"--help"}, std::nullopt, 0, false, L"Usage: tarvw-check [--library PATH]"},
        {{L"-h"}, std::nullopt, 0, false, L"Usage: tarvw-check [--library PATH]"},
        {{L"/?"}, std::nullopt, 0, false, L"Usage: tarvw-check [--library PATH]"},
        {{L"--version"}, std::nullopt, 0, false, L"tarvw-check " TARVW_CHECK_VERSION_WIDE},
        {{L"-v"}, std::nullopt, 0, false, L"tarvw-check " TARVW_CHECK_VERSION_WIDE},
        {{L"--help", L"--bogus"}, std::nullopt, 0, false, L"Usage: tarvw-check [--library PATH]"},
        {{L"--library"}, std::nullopt, 2, true, L"tarvw-check: --library needs a PATH"},
        {{L"--bogus"}, std::nullopt, 2, true, L"tarvw-check: unknown argument '--bogus'"},
        {{L"stray"}, std::nullopt, 2, true, L"tarvw-check: unknown argument 'stray'"},
        {{L"--library", L"C:\\x.dll", L"--help"}, std::nullopt, 0, false, L"Usage: tarvw-check [--library PATH]"},
        {{L"--library", L"C:\\x.dll", L"stray"}, std::nullopt, 2, true, L"tarvw-check: unknown argument 'stray'"},
        {{L"--LIBRARY", L"C:\\x.dll"}, std::nullopt, 2, true, L"tarvw-check: unknown argument '--LIBRARY'"},
    };
    for (const auto& c : cases) {
        std::wstring shown;
        for (const auto& a : c.arguments)
            shown += L" " + a;
        SCOPED_TRACE(narrow(shown));
        const auto parsed = parseArguments(c.arguments);
        if (c.status < 0) {
            ASSERT_TRUE(std::holds_alternative<Options>(parsed));
            EXPECT_EQ(std::get<Options>(parsed).library, c.library);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Answer>(parsed));
        const Answer& answer = std::get<Answer>(parsed);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.isError, c.isError);
        EXPECT_EQ(narrow(answer.text.substr(0, answer.text.find(L'\n'))), narrow(c.says));
        EXPECT_EQ(answer.text.back(), L'\n');
        // A usage error shows how the program is used, after what was wrong.
        if (c.isError) {
            EXPECT_NE(answer.text.find(L"\n\nUsage: tarvw-check"), std::wstring::npos);
        }
    }
}
