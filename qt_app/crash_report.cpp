// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash_report.h"

#include "call_in_flight.h"
#include "crashes.h"
#include "watcher.h"
#include "window_page.h"

#include <signal.h>
#include <unistd.h>

namespace {

// Big enough for the handler's own frames; the overflowed stack is no use.
alignas(16) char alternateStack[64 * 1024];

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
        at = crashes::appendSentBy(line, size, at, number, from, name);
    } else {
        char call[512];
        bool onThisThread = false;
        const size_t described = call_in_flight::describe(call, sizeof call, onThisThread);
        using crashes::Place;
        const Place place = described != 0 && call_in_flight::loading() ? Place::loading
                            : described != 0 && onThisThread            ? Place::inCall
                            : described != 0                            ? Place::onOwnThreadDuringCall
                            // A fault outside any call: nothing of the tool's calls into the
                            // library then, so it was on a thread of the library's.
                            : crashes::isFault(number) ? Place::outsideOnOwnThread
                                                       : Place::outside;
        at = crashes::appendSignalEnd(line, size, at, watcher::library(), number, place, call, true);
    }
    [[maybe_unused]] auto written = write(STDERR_FILENO, "tarvw-check: ", 13);
    written = write(STDERR_FILENO, line, at);
    written = write(STDERR_FILENO, "\n", 1);
    watcher::reported(line, !sent);

    // As it would have without the report.
    crashes::dieOf(number);
}

} // namespace

void installCrashReport()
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
    for (const int number : crashes::faults)
        sigaction(number, &action, nullptr);
    for (const int number : crashes::unused)
        sigaction(number, &action, nullptr);
}
