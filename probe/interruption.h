// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// SIGINT, SIGTERM and SIGHUP, while the probe runs, ask it to stop: it ends
// the library's process, writes the report so far and exits with 128 and
// the signal's number. A second one ends the probe at once, by default.
namespace probe::interruption {

void catchSignals();
void release();
// 0, or the signal that asked the probe to stop.
int requested();
// "SIGINT", for the report.
const char* name(int signal);

} // namespace probe::interruption
