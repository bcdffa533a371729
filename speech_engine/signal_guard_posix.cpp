// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_guard.h"

#include <cstring>

namespace {

struct Named {
    int number;
    const char* name;
};
constexpr Named guarded[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, "SIGPIPE"},
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"},  {SIGFPE, "SIGFPE"},
    {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},
};

const char* nameOf(int number)
{
    for (const Named& n : guarded)
        if (n.number == number)
            return n.name;
    return "a signal";
}

} // namespace

void SignalGuard::keep()
{
    kept_.clear();
    for (const Named& n : guarded) {
        struct sigaction action {};
        if (sigaction(n.number, nullptr, &action) == 0)
            kept_.emplace_back(n.number, action);
    }
}

std::vector<std::string> SignalGuard::restore()
{
    std::vector<std::string> restored;
    for (const auto& [number, own] : kept_) {
        struct sigaction now {};
        if (sigaction(number, nullptr, &now) != 0)
            continue;
        // The handler is what decides what a signal does; SA_SIGINFO says
        // which member of the union holds it.
        const bool same = now.sa_handler == own.sa_handler && (now.sa_flags & SA_SIGINFO) == (own.sa_flags & SA_SIGINFO);
        if (same)
            continue;
        sigaction(number, &own, nullptr);
        restored.emplace_back(nameOf(number));
    }
    return restored;
}
