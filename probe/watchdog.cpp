// SPDX-License-Identifier: GPL-3.0-or-later
#include "watchdog.h"

#include <cstdio>

namespace probe::watchdog {

Clock::time_point callDeadline(int64_t beginNs, std::chrono::milliseconds timeout)
{
    return Clock::time_point(std::chrono::nanoseconds(beginNs)) + timeout;
}

Ending verdict(const Loss& loss, const ChildProcess::Ended& ended, std::chrono::milliseconds timeout)
{
    Ending ending;
    ending.call = loss.call;
    const std::string during = !loss.call.empty()      ? loss.call
                               : loss.lastCall.empty() ? "before the library was loaded"
                                                       : "between calls, after " + loss.lastCall;
    if (loss.closed) {
        // What ended the process then was the probe, not the library.
        ending.kind = Ending::Kind::lost;
        ending.message = "the library closed or replaced the probe's channel to its process " +
                         std::string(loss.call.empty() ? "" : "during ") + during;
    } else if (loss.hung) {
        // As few decimals as the timeout needs: 10 s, 0.25 s.
        std::string seconds = fixed(static_cast<double>(timeout.count()) / 1000.0, 3);
        while (seconds.back() == '0')
            seconds.pop_back();
        if (seconds.back() == '.')
            seconds.pop_back();
        ending.kind = Ending::Kind::hung;
        ending.message = (loss.call.empty() ? "the library's process did not answer" : loss.call + " did not return") +
                         " within " + seconds + " s";
        // Most likely waiting for a click nobody will make.
        for (size_t i = 0; i < loss.windows.size(); ++i)
            ending.message += (i == 0 ? "; meanwhile the library showed a window: " : ", ") + loss.windows[i];
    } else if (ended.signal != 0) {
        ending.kind = Ending::Kind::crashed;
        ending.signal = ended.signalName;
        // Windows' name for the exception may say it already.
        const bool overflow = loss.crash.find("stack-overflow") != std::string::npos &&
                              ended.signalName.find("stack overflow") == std::string::npos;
        ending.message = (loss.call.empty() ? "the library crashed " : "the library crashed in ") + during + ": " +
                         ended.signalName + (overflow ? " (stack overflow)" : "");
    } else {
        ending.kind = Ending::Kind::exited;
        ending.status = ended.status;
#if defined(_WIN32)
        // ExitProcess or TerminateProcess: nothing else ends a process there
        // with a status of its choosing.
        // As the library's author wrote it: a code past 0x7FFFFFFF in hex.
        const int status = ended.status.value_or(-1);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
        ending.message = "the library ended the process with ExitProcess(" +
                         (status < 0 ? std::string(hex) : std::to_string(status)) + ")" +
                         (loss.call.empty() ? " " : " during ") + during;
#else
        ending.message = "the library ended the process with status " + std::to_string(ended.status.value_or(-1)) +
                         (loss.call.empty() ? " " : " during ") + during;
#endif
    }
    return ending;
}

} // namespace probe::watchdog
