// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_guard.h"

#include <windows.h>

// Windows ends a process from outside without asking it; what a library can
// take from the tool is the unhandled-exception filter that reports a crash.
void SignalGuard::keep()
{
    // Read by setting: Windows has no other way to ask.
    keptFilter_ = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(keptFilter_);
    kept_ = true;
}

std::vector<std::string> SignalGuard::restore()
{
    if (!kept_)
        return {};
    // One exchange: no moment without the tool's filter.
    const LPTOP_LEVEL_EXCEPTION_FILTER found = SetUnhandledExceptionFilter(keptFilter_);
    if (found == keptFilter_)
        return {};
    return {"unhandled exceptions (SetUnhandledExceptionFilter)"};
}
