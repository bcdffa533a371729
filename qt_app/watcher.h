// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>

// The window's side of the watcher (watcher/main.cpp), the program a person
// starts as tarvw-check, which starts this one and outlives whatever the
// library does to its process. What the window tells it goes into memory
// both map.
namespace watcher {

// Takes the watcher's "--watched=FD" first argument out of argv, if there is
// one, and maps the memory it names. Before anything else in main.
void attach(int& argc, char* argv[]);

// Async-signal-safe from here on; each works without a watcher too.

// The tool itself ends the window's process: its status is the tool's, and
// nothing to report.
void windowEnds();
// The file of the library, as the user is to know it: named in reports.
void setLibrary(const char* path);
const char* library();
// The window's own handler has said on stderr what ended it; with box, the
// watcher shows line in the crash box.
void reported(const char* line, bool box);
// Who sent the signal number that the watcher passed on: the process and
// its command name into name (size bytes); 0 when it passed none on.
pid_t senderOf(int number, char* name, size_t size);
// The watcher's process id, or 0.
pid_t pid();

} // namespace watcher
