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
    desktop, // the monitor of the desktop's default sink; on Windows, the default output by loopback
    device,  // a capture device (a sound server's source), by name, or the default
    off,
};

struct ProbeOptions {
    std::string library;       // a path, or empty for the usual search by name
    int32_t character = 0;     // the character that speaks
    bool json = false;         // one JSON object instead of a table
    std::chrono::milliseconds timeout{10000}; // a call not back by then has hung
    std::FILE* traceFile = nullptr;           // also trace every call here
    std::FILE* junitFile = nullptr;           // also write the report as JUnit XML here
    std::string junitPath;                    // its name, for a message
    std::string tracePath;                    // its name, for a message
    CallTrace::Format traceFormat = CallTrace::Format::text;
#ifdef _WIN32
    // Windows has no server of the probe's own to start; its default output is where a DLL's sound goes.
    ListenMode listen = ListenMode::desktop;
#else
    ListenMode listen = ListenMode::own;
#endif
    std::string listenDevice; // --listen device:NAME; empty for the default
    bool strict = false;           // a warning fails the probe too
    bool requireListening = false; // where nothing can listen, the listening checks fail
    int repeat = 1;                // the listening checks this many times: majority verdict, median measures
    // Check ids or globs ("listen.*"): only these run, or these do not.
    std::vector<std::string> only, skip;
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

// --list: every check, one a line, in the order they run: its id, what it
// reports at worst, what it needs, and what it checks.
std::string probeCheckList();
// Why --only or --skip cannot be taken as given (a pattern that names no
// check, or only checks that always run), or empty.
std::string probeSelectionError(const ProbeOptions& options);

// A file for a report (--junit), opened before the library's process is
// started and kept from it; nullptr and why where it cannot be written.
std::FILE* openProbeFile(const std::string& path, std::string& reason);

namespace probe {
// The child's side: arguments are what follows --probe-child.
int runProbeChild(const std::vector<std::string>& arguments);
} // namespace probe
