// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash_report.h"

#include "channel_protocol.h"
#include "child_process.h"

#include <windows.h>

#include <cstdio>

namespace probe {

namespace {

ChildChannel* channel = nullptr;

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception)
{
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    char line[64];
    const int size = std::snprintf(line, sizeof line, "%s 0x%08lx%s\n", protocol::crash.data(),
                                   static_cast<unsigned long>(code),
                                   code == EXCEPTION_STACK_OVERFLOW ? " stack-overflow" : "");
    if (channel && size > 0)
        channel->write(line, static_cast<size_t>(size));
    // Ended here with the exception's code, as Windows ends it, but at once:
    // left to the system, the process waits for a debugger to be started
    // (Wine's winedbg), which can take longer than the call's deadline, and
    // a crash would read as a hang.
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void installCrashReport(ChildChannel& to)
{
    channel = &to;
    SetUnhandledExceptionFilter(onUnhandledException);
}

} // namespace probe
