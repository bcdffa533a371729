// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#else
struct _EXCEPTION_POINTERS;
#endif

// The tool's own signal handlers, as it set them up. A library may install
// handlers of its own for the signals the tool relies on, to end cleanly or
// to report a crash; a SIGTERM handler that does nothing makes the tool
// unkillable but by SIGKILL. The binding checks after every call and puts
// the tool's handlers back.
//
// On Windows the one such handler is the unhandled-exception filter: a
// library's own may end the process quietly, with status 0, where the
// tool's names the crash.
class SignalGuard {
public:
    // Takes the handlers now installed for the termination, pipe and crash
    // signals (on Windows the unhandled-exception filter) as the tool's own.
    void keep();
    // Puts back each kept handler that is no longer installed; returns the
    // names of those signals ("SIGTERM", "unhandled exceptions").
    std::vector<std::string> restore();

private:
#if !defined(_WIN32)
    std::vector<std::pair<int, struct sigaction>> kept_;
#else
    using ExceptionFilter = long(__stdcall*)(_EXCEPTION_POINTERS*);
    ExceptionFilter keptFilter_ = nullptr;
    bool kept_ = false;
#endif
};
