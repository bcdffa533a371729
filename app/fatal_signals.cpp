// SPDX-License-Identifier: GPL-3.0-or-later
#include "fatal_signals.h"

#include "call_in_flight.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace {

using call_in_flight::append;
using call_in_flight::appendNumber;

constexpr int fatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

char library[1024] = "the library";
// Big enough for the handler's own frames; the overflowed stack is no use.
alignas(16) char alternateStack[64 * 1024];

const char* signalName(int number)
{
    switch (number) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error: memory that is not there, such as a file cut short)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error, such as a division by zero)";
    case SIGABRT: return "SIGABRT (aborted)";
    case SIGTRAP: return "SIGTRAP (trap)";
    case SIGSYS: return "SIGSYS (bad system call)";
    default: return "a fatal signal";
    }
}

// The report and its box. Only async-signal-safe calls in here: the
// library may have crashed holding any lock, malloc's among them.
void onFatalSignal(int number)
{
    static char line[2048];
    constexpr size_t size = sizeof line;
    char call[512];
    bool onThisThread = false;
    const size_t described = call_in_flight::describe(call, sizeof call, onThisThread);
    size_t at = append(line, size, 0, "The speech library ");
    at = append(line, size, at, library);
    if (described != 0 && onThisThread) {
        at = append(line, size, at, " crashed in ");
        at = append(line, size, at, call);
    } else if (described != 0) {
        at = append(line, size, at, " crashed on a thread of its own while ");
        at = append(line, size, at, call);
        at = append(line, size, at, " was under way");
    } else {
        at = append(line, size, at, " crashed outside any call into it, on a thread of its own");
    }
    at = append(line, size, at, ": ");
    at = append(line, size, at, signalName(number));
    at = append(line, size, at, ". tarvw-check ended with status ");
    at = appendNumber(line, size, at, 128 + number);
    at = append(line, size, at, ".");
    [[maybe_unused]] auto written = write(STDERR_FILENO, "tarvw-check: ", 13);
    written = write(STDERR_FILENO, line, at);
    written = write(STDERR_FILENO, "\n", 1);

    // A raw fork: glibc's fork() runs handlers that take malloc's lock.
    const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The box is on its own: whoever reads the tool's output is not
        // kept waiting for it to be dismissed.
        const int nothing = open("/dev/null", O_RDWR);
        if (nothing >= 0) {
            dup2(nothing, STDIN_FILENO);
            dup2(nothing, STDOUT_FILENO);
            dup2(nothing, STDERR_FILENO);
        }
        char option[64] = "--";
        append(option, sizeof option, 2, crashReportOption);
        char program[] = "tarvw-check";
        char* const arguments[] = {program, option, line, nullptr};
        execve("/proc/self/exe", arguments, environ);
        _exit(127);
    }
    _exit(128 + number);
}

} // namespace

void installFatalSignalReport()
{
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // A fault in the handler itself then ends the process as it would have.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int number : fatal)
        sigaction(number, &action, nullptr);
}

void setFatalSignalLibrary(const std::string& path)
{
    const size_t size = path.size() < sizeof library - 1 ? path.size() : sizeof library - 1;
    std::memcpy(library, path.data(), size);
    library[size] = '\0';
}
