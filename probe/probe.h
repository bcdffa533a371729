// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "call_trace.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A check of a speech library without a window. The library runs in a
// process of its own, this program again (--probe-child), which makes the
// calls it is asked for; this process writes the report, so that nothing the
// library does to its process loses it.
enum class ListenMode {
    own,     // a sound server of the probe's own, with a null sink
    desktop, // the monitor of the desktop's default sink
    off,
};

struct ProbeOptions {
    std::string library;       // a path, or empty for the usual search by name
    int32_t character = 0;     // the character that speaks
    bool json = false;         // one JSON object instead of a table
    std::chrono::milliseconds timeout{10000}; // a call not back by then has hung
    std::FILE* traceFile = nullptr;           // also trace every call here
    std::string tracePath;                    // its name, for a message
    CallTrace::Format traceFormat = CallTrace::Format::text;
    ListenMode listen = ListenMode::own;
    bool strict = false;           // a warning fails the probe too
    bool requireListening = false; // where nothing can listen, the listening checks fail
    std::string version;
    std::string program = "tarvw-check"; // names the probe in its messages and report
};

namespace probe_exit {
constexpr int passed = 0; // every required entry point there, nothing failed
constexpr int failed = 1; // a check failed, the library crashed or ended the process, or no report
constexpr int usage = 2;  // for the command line; runProbe never returns it
constexpr int hung = 3;
} // namespace probe_exit

// Writes the report to out and returns the exit status.
int runProbe(const ProbeOptions& options, std::FILE* out);

namespace probe {
// The child's side: arguments are what follows --probe-child.
int runProbeChild(const std::vector<std::string>& arguments);
} // namespace probe
