// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "call_trace.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// A check of a speech library without a window: it is loaded as the window
// loads it, opened with handle 0, and taken through a fixed script of calls.
struct ProbeOptions {
    std::string library;       // a path, or empty for the usual search by name
    int32_t character = 0;     // the character that speaks
    bool json = false;         // one JSON object instead of a table
    std::chrono::milliseconds timeout{10000}; // a call not back by then has hung
    std::FILE* traceFile = nullptr;           // also trace every call here
    CallTrace::Format traceFormat = CallTrace::Format::text;
};

namespace probe_exit {
constexpr int passed = 0;  // every required entry point there, nothing failed
constexpr int failed = 1;
constexpr int usage = 2;   // for the command line; runProbe never returns it
constexpr int hung = 3;    // the process ends from the watchdog with it
} // namespace probe_exit

// Writes the report to out and returns the exit status. A call that hangs
// ends the process with probe_exit::hung after reporting it.
int runProbe(const ProbeOptions& options, std::FILE* out);
