// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// What a person sees when the library takes the tool down. On a fatal signal
// the handler, on a stack of its own so that a stack overflow is caught too,
// writes the call the library was in and the signal to stderr, starts a
// fresh process of this program with crashReportOption to show it in a box
// (a crashed process can no longer be trusted to draw one), and ends the
// process with status 128 + the signal.
inline constexpr const char* crashReportOption = "crash-report";

// Installs the handlers on the calling thread, which must be the main one.
void installFatalSignalReport();
// The file that was loaded, for the report; called once, before any call.
void setFatalSignalLibrary(const std::string& path);
