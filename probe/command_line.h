// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "arguments.h"
#include "probe.h"

#include <optional>
#include <string>
#include <vector>

// tarvw-probe, the probe as a program of its own (tarvw-probe.exe on
// Windows, tarvw-probe on Linux): one command line, parsed in one place,
// so that both take the same options and give the same statuses.
namespace probe {

inline constexpr char probeProgram[] = "tarvw-probe";

// Runs the program: args are its arguments after its name, in UTF-8.
// Returns the exit status. program names it in its messages and report:
// tarvw-probe, or tarvw-check for its --probe.
int runProbeProgram(const std::vector<std::string>& args, const char* version,
                    const std::string& program = probeProgram);

} // namespace probe
