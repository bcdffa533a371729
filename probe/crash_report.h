// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// A library that crashes takes the process with it; what it can still be
// made to do is say where. Once installed, a fatal signal (an unhandled
// exception on Windows) writes "tarvw-check: the library crashed in <call>:
// <signal>" to stderr and ends the process with status 1.
void installCrashReport();
// The call under way, for that line; empty between calls.
void setCrashCall(const std::string& call);
