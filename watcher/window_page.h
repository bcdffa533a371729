// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "call_in_flight.h"
#include "crashes.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

// What the window's process leaves for the watcher that started it, in a
// page both map: how it means to end, the library it loaded, what its own
// handler said. Plain lock-free atomics and bytes, written from signal
// handlers. The call under way lies before it, at windowPageOffset.
struct WindowPage {
    // The tool itself ends the window's process: its status is the tool's.
    std::atomic<int> endedByTool{0};
    // The watcher could not start the window's program: the errno of it.
    std::atomic<int> startError{0};
    // 1: the window said on stderr what ended it; 2: and wants the box.
    std::atomic<int> reported{0};
    // A signal the watcher passed on, and who sent it to the tool.
    std::atomic<int> senderSignal{0};
    std::atomic<pid_t> sender{0};
    char senderName[64] = {};
    char library[1024] = "libtarvw.so";
    char report[2048] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

inline size_t windowPageOffset() { return (call_in_flight::sharedSize() + 63) / 64 * 64; }
inline size_t sharedBytes() { return windowPageOffset() + sizeof(WindowPage); }

// The window's first argument when a watcher started it: the descriptor of
// the shared memory, as "--watched=FD".
inline constexpr char watchedOption[] = "--watched=";
// The window's program, from the watcher's folder.
inline constexpr char windowProgram[] = "../lib/tarvw-check/tarvw-check-window";
// The window's option that shows a crash's box and nothing else.
inline constexpr char crashReportOption[] = "crash-report";

// How long the window has to end once asked to.
inline constexpr int graceMs = 2000;

// The command name of process pid from /proc into name, "" if unreadable.
// Async-signal-safe.
inline void commandName(pid_t pid, char* name, size_t size)
{
    if (size == 0)
        return;
    name[0] = '\0';
    char path[64];
    size_t at = crashes::append(path, sizeof path, 0, "/proc/");
    at = crashes::appendNumber(path, sizeof path, at, pid);
    crashes::append(path, sizeof path, at, "/comm");
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return;
    const ssize_t got = read(file, name, size - 1);
    close(file);
    size_t length = got > 0 ? static_cast<size_t>(got) : 0;
    while (length > 0 && name[length - 1] == '\n')
        --length;
    name[length] = '\0';
}
