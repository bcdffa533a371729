// SPDX-License-Identifier: GPL-3.0-or-later
// Where the probe has no way to hear the library yet: the listening rows
// say so, as warnings.
#include "listen.h"

namespace probe {

std::unique_ptr<Listener> Listener::start(ListenMode, std::string& why)
{
    why = "not listened to: this build of the probe cannot listen (--listen off skips listening)";
    return nullptr;
}

std::string soundDeviceHeldBy(uint64_t) { return {}; }

} // namespace probe
