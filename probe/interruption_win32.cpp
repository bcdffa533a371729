// SPDX-License-Identifier: GPL-3.0-or-later
// The console's Ctrl+C and Ctrl+Break on Windows, taken as SIGINT: the
// probe stops, ends the library's process and writes what it has.
#include "interruption.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace probe::interruption {

namespace {

std::atomic<int> asked{0};

BOOL WINAPI onControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (asked.load() != 0)
        return FALSE; // asked twice: the default, which ends the probe
    asked = SIGINT;
    return TRUE;
}

} // namespace

void catchSignals() { SetConsoleCtrlHandler(onControl, TRUE); }

void release() { SetConsoleCtrlHandler(onControl, FALSE); }

int requested() { return asked.load(); }

const char* name(int signal) { return signal == SIGINT ? "SIGINT" : "a signal"; }

} // namespace probe::interruption
