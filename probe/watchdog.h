// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "child_process.h"
#include "report.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The watch over the library's process: how long the probe waits for it,
// and what the report says of it when it stops answering or ends early.
namespace probe::watchdog {

using Clock = std::chrono::steady_clock;

// A command the child answers itself, with no call into the library.
inline constexpr std::chrono::seconds answerBound{5};
// The child's first answer, which comes before the library is loaded: a
// process's start is the system's, and a Windows program's under Wine on a
// busy machine took over 5 s.
inline constexpr std::chrono::seconds startBound{60};

// How long the child is waited for when it answers itself: as long as a
// call of the library's is, where that is longer. The library's threads
// share the child's process, and on a busy machine its answer can take as
// long as the library's own calls do; the report names this bound.
inline std::chrono::milliseconds ownAnswerBound(std::chrono::milliseconds timeout)
{
    return std::max<std::chrono::milliseconds>(answerBound, timeout);
}

// When a call the library began at beginNs (steady clock) has hung: the
// library has the time it is given from the moment it is called, however
// long the message saying so took to arrive.
Clock::time_point callDeadline(int64_t beginNs, std::chrono::milliseconds timeout);

// Where the probe was when it lost the process.
struct Loss {
    std::string call;     // the call in flight; empty between calls
    std::string lastCall; // the call made last; empty before any
    std::string crash;    // what the child said as it crashed, if anything
    bool hung = false;    // no answer within its bound, rather than an end
    bool closed = false;  // the channel was closed or replaced while the process lived
    std::vector<std::string> windows; // what it showed as it hung (ChildProcess::windowsShown)
};

// The report's ending: hung, crashed or exited, with the sentence for it.
Ending verdict(const Loss& loss, const ChildProcess::Ended& ended, std::chrono::milliseconds timeout);

} // namespace probe::watchdog
