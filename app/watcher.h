// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Whatever a library does to the window's process (a crash on a thread of
// its own or with the tool's handlers out of action, an exit() mid-call, a
// signal it raises, signals it steals or blocks), a process of the tool's
// own outlives it to say what happened and to keep the tool killable: the
// watcher. It is this program forked before any library or toolkit is in
// it; the window runs in its child. The watcher passes SIGTERM, SIGINT and
// SIGHUP (and any other signal meant to end the tool) on to the window,
// ends it for good if it is still there 2 s later, reads how it ended and
// whether a call into the library was under way from a page both share,
// says so when the window did not, shows the crash box, and ends as the
// window did: with its status, or by its signal.
namespace watcher {

// How long the window has to end once asked to.
inline constexpr int graceMs = 2000;

// Forks the watcher. Returns in the window's process only (true), or in
// the one process when no watcher could be started (false). Before any
// thread, library or trace file is opened: the watcher holds none of them.
bool start();

// Async-signal-safe from here on; each does nothing without a watcher.

// The tool itself ends the window's process with this status: it is what
// the tool ends with, and nothing to report.
void windowEnds(int status);
// The file of the library, as the user is to know it: named in reports.
void setLibrary(const char* path);
const char* library();
// The window's own handler has said on stderr what ended it; with box, the
// watcher shows line in the crash box.
void reported(const char* line, bool box);
// The process that sent a signal the watcher passed on to the window, and
// its command name into name (size bytes); 0 when none was passed on.
pid_t senderOf(int number, char* name, size_t size);
// The watcher's process id, or 0.
pid_t pid();

// A signal as a person reads it: "SIGSEGV (invalid memory access)".
const char* signalName(int number);
// The command name of process pid from /proc into name, "" if unreadable.
void commandName(pid_t pid, char* name, size_t size);

} // namespace watcher
