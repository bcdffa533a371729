// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_guard.h"

#include "crashes.h"

void SignalGuard::keep()
{
    kept_.clear();
    for (const int number : crashes::guarded) {
        struct sigaction action {};
        if (sigaction(number, nullptr, &action) == 0)
            kept_.emplace_back(number, action);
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
        restored.emplace_back(crashes::shortName(number));
    }
    return restored;
}
