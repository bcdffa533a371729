// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace probe {

class ChildChannel;

// In the library's process. The probe sees the signal a crash ends it with;
// what only this process can tell is whether the stack had overflowed. Once
// installed, a fatal signal (an unhandled exception on Windows) sends
// "crash <signal>[ stack-overflow]" over channel, then the process dies of
// it as it would have. A library that installs its own handler replaces
// this one, and the probe then sees whatever that handler does.
void installCrashReport(ChildChannel& channel);

} // namespace probe
