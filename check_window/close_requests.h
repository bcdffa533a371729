// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a request to close the window does, on every face: the first one
// closes it (the library is stopped and closed, however long that takes);
// another, while a call into the library has been under way for stuckMs,
// ends the program at once: the library is stuck and the user insists. A
// stuck library must never make the tool unkillable, and a close is never
// refused. Requests that come within stuckMs of the first are the same
// request (a session's end sends two at once), and so is one that comes
// while the close goes its ordinary way, calls returning.
//
// Plain data and no allocation: a signal handler may decide with it.
namespace close_requests {

enum class Action {
    close,  // the first request: close the window as any other way does
    wait,   // the close is under way, or this is the same request again
    endNow, // the library is stuck in a call: end the program at once
};

// A call this long is holding the window, not on its way back.
inline constexpr long long stuckMs = 50;

// closing: a request came before, sinceFirstMs ago. callRunningMs: how long
// the call under way has run, -1 when none is.
constexpr Action decide(bool closing, long long sinceFirstMs, long long callRunningMs) noexcept
{
    if (!closing)
        return Action::close;
    return sinceFirstMs >= stuckMs && callRunningMs >= stuckMs ? Action::endNow : Action::wait;
}

// The requests to one window, as they come.
class Requests {
public:
    Action request(long long nowMs, long long callRunningMs) noexcept
    {
        const Action action = decide(closing_, nowMs - firstMs_, callRunningMs);
        if (!closing_) {
            closing_ = true;
            firstMs_ = nowMs;
        }
        return action;
    }
    bool closing() const noexcept { return closing_; }

private:
    bool closing_ = false;
    long long firstMs_ = 0;
};

} // namespace close_requests
