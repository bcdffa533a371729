// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a person sees when the library takes the tool down. On a fatal signal
// the handler, on a stack of its own so that a stack overflow is caught too,
// writes the call the library was in and the signal to stderr (or, for a
// signal another process sent, which process that was), leaves the line for
// the watcher to show in a box of a fresh process (a crashed process can no
// longer be trusted to draw one), and ends the process by the same signal,
// so that the system can keep a core dump of it.
// Installs the handlers on the calling thread, which must be the main one.
void installCrashReport();
