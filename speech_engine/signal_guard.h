// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#endif

// The tool's own signal handlers, as it set them up. A library may install
// handlers of its own for the signals the tool relies on, to end cleanly or
// to report a crash; a SIGTERM handler that does nothing makes the tool
// unkillable but by SIGKILL. The binding checks after every call and puts
// the tool's handlers back.
class SignalGuard {
public:
    // Takes the handlers now installed for the termination, pipe and crash
    // signals as the tool's own.
    void keep();
    // Puts back each kept handler that is no longer installed; returns the
    // names of those signals ("SIGTERM"). Nothing where there are no signal
    // handlers to replace.
    std::vector<std::string> restore();

private:
#if !defined(_WIN32)
    std::vector<std::pair<int, struct sigaction>> kept_;
#endif
};
