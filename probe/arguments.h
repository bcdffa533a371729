// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The probe's arguments as tarvw-check's command line holds them: whether
// they ask for the probe, and which options are the probe's alone.
namespace probe {

// The options that take the next argument as their value, unless given as
// --name=value.
bool takesValue(std::string_view name);
// tarvw-check's arguments, if they ask for the probe: the probe's
// arguments, without --probe, for tarvw-probe to read.
std::optional<std::vector<std::string>> probeArguments(const std::vector<std::string>& args);
// The first option given that is the probe's alone (--json, --only, ...),
// or empty: the window's command line names it as needing --probe.
std::string probeOnlyOption(const std::vector<std::string>& args);
// The probe's options, a line or two each, for its usage and the window's --help.
std::string probeOptionsHelp();

} // namespace probe
