// SPDX-License-Identifier: GPL-3.0-or-later
#include "fatal_signals.h"

#include "call_in_flight.h"
#include "watcher.h"
#include "window_page.h"

#include <signal.h>
#include <unistd.h>

namespace {

using call_in_flight::append;
using call_in_flight::appendNumber;

// The faults a library makes, and the signals that end a process by default
// that nothing of the tool's uses (SIGQUIT is a person's at a terminal).
constexpr int faults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr int others[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT};

// Big enough for the handler's own frames; the overflowed stack is no use.
alignas(16) char alternateStack[64 * 1024];

bool isFault(int number)
{
    for (const int fault : faults)
        if (number == fault)
            return true;
    return false;
}

// The report. Only async-signal-safe calls in here: the library may have
// crashed holding any lock, malloc's among them.
void onFatalSignal(int number, siginfo_t* info, void*)
{
    static char line[2048];
    constexpr size_t size = sizeof line;
    size_t at = 0;
    // si_code <= 0: sent by kill(), sigqueue() or tgkill(), by this process
    // (the library's raise()) or by another one.
    const bool sent = info && info->si_code <= 0 && info->si_pid != getpid();
    if (sent) {
        char name[64] = {};
        pid_t from = info->si_pid;
        if (from == watcher::pid() && watcher::pid() != 0)
            from = watcher::senderOf(number, name, sizeof name);
        else
            commandName(from, name, sizeof name);
        at = append(line, size, at, "tarvw-check ends by ");
        at = append(line, size, at, signalName(number));
        at = append(line, size, at, ", sent by ");
        if (from > 0) {
            at = append(line, size, at, "process ");
            at = appendNumber(line, size, at, from);
            at = append(line, size, at, " (");
            at = append(line, size, at, name);
            at = append(line, size, at, ")");
        } else {
            at = append(line, size, at, "another process");
        }
        at = append(line, size, at, "; not the speech library's doing.");
    } else {
        char call[512];
        bool onThisThread = false;
        const size_t described = call_in_flight::describe(call, sizeof call, onThisThread);
        at = append(line, size, at, "The speech library ");
        at = append(line, size, at, watcher::library());
        at = append(line, size, at, isFault(number) ? " crashed" : " ended tarvw-check");
        if (described != 0 && call_in_flight::loading()) {
            at = append(line, size, at, " while being loaded (in code it runs as it loads)");
        } else if (described != 0 && onThisThread) {
            at = append(line, size, at, " in ");
            at = append(line, size, at, call);
        } else if (described != 0) {
            at = append(line, size, at, " on a thread of its own while ");
            at = append(line, size, at, call);
            at = append(line, size, at, " was under way");
        } else {
            at = append(line, size, at, isFault(number) ? " outside any call into it, on a thread of its own"
                                                        : " outside any call into it");
        }
        at = append(line, size, at, ": ");
        at = append(line, size, at, signalName(number));
        at = append(line, size, at, isFault(number) ? "" : ", which nothing of the tool's uses");
        at = append(line, size, at, ". tarvw-check ends by that signal.");
    }
    [[maybe_unused]] auto written = write(STDERR_FILENO, "tarvw-check: ", 13);
    written = write(STDERR_FILENO, line, at);
    written = write(STDERR_FILENO, "\n", 1);
    watcher::reported(line, !sent);

    // As it would have without the report.
    dieOf(number);
}

} // namespace

void installFatalSignalReport()
{
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // A fault in the handler itself then ends the process as it would have.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (const int number : faults)
        sigaction(number, &action, nullptr);
    for (const int number : others)
        sigaction(number, &action, nullptr);
}
