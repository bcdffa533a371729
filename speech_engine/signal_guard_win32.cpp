// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_guard.h"

// Windows ends a process from outside without asking it, and a crash goes
// to the unhandled-exception filter, which is the tool's alone to set.
void SignalGuard::keep() {}
std::vector<std::string> SignalGuard::restore() { return {}; }
