// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "probe.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace probe {

// What was heard at a sink, stamped on the same monotonic clock as the
// calls (nanoseconds of std::chrono::steady_clock).
struct Heard {
    int rate = 0;
    int64_t startNs = 0; // when samples[0] was heard
    std::vector<int16_t> samples;
};

// Records what reaches a sound server's sink while the library speaks.
class Listener {
public:
    // nullptr, and why with what to do about it, where nothing can be heard.
    // device: for ListenMode::device, its name or id; empty for the default.
    static std::unique_ptr<Listener> start(ListenMode mode, const std::string& device, std::string& why);
    virtual ~Listener() = default;
    // Set in the library's process, so that its sound goes where this listens.
    virtual std::vector<std::pair<std::string, std::string>> environment() const = 0;
    // Where it listens, for the report.
    virtual std::string where() const = 0;
    // The samples heard from fromNs on, as far as they have come.
    virtual Heard heardSince(int64_t fromNs) = 0;
    // When the newest sample was heard.
    virtual int64_t heardUpTo() = 0;
};

// --list-devices: the devices --listen device can record, one a line, the
// default marked; false and why where they cannot be listed.
bool listCaptureDevices(std::string& list, std::string& why);

// A sound device a process holds open, which no server hears: empty if none.
std::string soundDeviceHeldBy(uint64_t process);

} // namespace probe
