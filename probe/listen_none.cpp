// SPDX-License-Identifier: GPL-3.0-or-later
// Windows, where the probe has no way to hear the library yet: the listening rows
// say so, as warnings.
#include "listen.h"

namespace probe {

std::unique_ptr<Listener> Listener::start(ListenMode, std::string& why)
{
    why = "not available on Windows yet: the probe does not listen here (--listen off skips these rows)";
    return nullptr;
}

std::string soundDeviceHeldBy(uint64_t) { return {}; }

} // namespace probe
