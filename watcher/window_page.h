// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "call_in_flight.h"

#include <fcntl.h>
#include <signal.h>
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

// A signal as a person reads it: "SIGSEGV (invalid memory access)".
inline const char* signalName(int number)
{
    switch (number) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error: memory that is not there, such as a file cut short)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error, such as a division by zero)";
    case SIGABRT: return "SIGABRT (aborted)";
    case SIGTRAP: return "SIGTRAP (trap)";
    case SIGSYS: return "SIGSYS (bad system call)";
    case SIGALRM: return "SIGALRM (a timer's alarm)";
    case SIGUSR1: return "SIGUSR1 (a signal of a program's own choosing)";
    case SIGUSR2: return "SIGUSR2 (a signal of a program's own choosing)";
    case SIGXFSZ: return "SIGXFSZ (a file grew past the size limit)";
    case SIGXCPU: return "SIGXCPU (the processor time limit was reached)";
    case SIGVTALRM: return "SIGVTALRM (a timer's alarm)";
    case SIGPROF: return "SIGPROF (a profiling timer's alarm)";
    case SIGIO: return "SIGIO (input or output is possible)";
    case SIGPWR: return "SIGPWR (power failure)";
    case SIGSTKFLT: return "SIGSTKFLT (stack fault)";
    case SIGQUIT: return "SIGQUIT (quit)";
    case SIGTERM: return "SIGTERM (terminate)";
    case SIGINT: return "SIGINT (interrupt)";
    case SIGHUP: return "SIGHUP (hang up)";
    case SIGKILL: return "SIGKILL (killed)";
    default: return "a signal that ends a process";
    }
}

// Ends the process by signal number, as it would have ended without a
// handler: the status says which signal, and the system may keep a core
// dump. For a handler of it too (the default action put back, the signal
// let through); async-signal-safe.
[[noreturn]] inline void dieOf(int number)
{
    signal(number, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, number);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(number);
    // A signal whose default is not to end the process: ended as a shell
    // reports one that did.
    _exit(128 + number);
}

// The command name of process pid from /proc into name, "" if unreadable.
// Async-signal-safe.
inline void commandName(pid_t pid, char* name, size_t size)
{
    if (size == 0)
        return;
    name[0] = '\0';
    char path[64];
    size_t at = call_in_flight::append(path, sizeof path, 0, "/proc/");
    at = call_in_flight::appendNumber(path, sizeof path, at, pid);
    call_in_flight::append(path, sizeof path, at, "/comm");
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
