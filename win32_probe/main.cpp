// SPDX-License-Identifier: GPL-3.0-or-later
// tarvw-probe.exe: the probe as a Windows console program, so that cmd.exe,
// PowerShell and CI jobs wait for it and see its exit status. Its command
// line is the Linux tarvw-probe's, parsed by the same code.
#include "command_line.h"
#include "utf16_win32.h"
#include "version.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

int wmain()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(text_encoding::toUtf8(arguments[i]));
    LocalFree(arguments);
    // Text as it is, UTF-8, whatever the console's code page: no CR added.
    SetConsoleOutputCP(CP_UTF8);
    return probe::runProbeProgram(args, TARVW_CHECK_VERSION);
}
