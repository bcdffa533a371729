// SPDX-License-Identifier: GPL-3.0-or-later
#include "crashes.h"

#include <unistd.h>

namespace crashes {

namespace {

// Each entry is one row of the table: the signal number, the name printed, and the meaning shown
// to a person in parentheses.
struct Named {
    int number;
    const char* abbreviation;
    const char* meaning;
};
// Every signal with a name of its own. The C library has the names too
// (sigabbrev_np), but not what they mean to a person, and it calls SIGIO
// by its other name, SIGPOLL.
constexpr Named names[] = {
    {SIGHUP, "SIGHUP", "hang up"},
    {SIGINT, "SIGINT", "interrupt"},
    {SIGQUIT, "SIGQUIT", "quit"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGTRAP, "SIGTRAP", "trap"},
    {SIGABRT, "SIGABRT", "aborted"},
    {SIGBUS, "SIGBUS", "bus error: memory that is not there, such as a file cut short"},
    {SIGFPE, "SIGFPE", "arithmetic error, such as a division by zero"},
    {SIGKILL, "SIGKILL", "killed"},
    {SIGUSR1, "SIGUSR1", "a signal of a program's own choosing"},
    {SIGSEGV, "SIGSEGV", "invalid memory access"},
    {SIGUSR2, "SIGUSR2", "a signal of a program's own choosing"},
    {SIGPIPE, "SIGPIPE", "broken pipe"},
    {SIGALRM, "SIGALRM", "a timer's alarm"},
    {SIGTERM, "SIGTERM", "terminate"},
    {SIGSTKFLT, "SIGSTKFLT", "stack fault"},
    {SIGCHLD, "SIGCHLD", "a child process ended or stopped"},
    {SIGCONT, "SIGCONT", "continue"},
    {SIGSTOP, "SIGSTOP", "stopped"},
    {SIGTSTP, "SIGTSTP", "stopped at the terminal"},
    {SIGTTIN, "SIGTTIN", "terminal input for a background process"},
    {SIGTTOU, "SIGTTOU", "terminal output from a background process"},
    {SIGURG, "SIGURG", "urgent data on a socket"},
    {SIGXCPU, "SIGXCPU", "the processor time limit was reached"},
    {SIGXFSZ, "SIGXFSZ", "a file grew past the size limit"},
    {SIGVTALRM, "SIGVTALRM", "a timer's alarm"},
    {SIGPROF, "SIGPROF", "a profiling timer's alarm"},
    {SIGWINCH, "SIGWINCH", "the window's size changed"},
    {SIGIO, "SIGIO", "input or output is possible"},
    {SIGPWR, "SIGPWR", "power failure"},
    {SIGSYS, "SIGSYS", "bad system call"},
};

// The search is linear over a constant table and allocates nothing, so appendSignal can use it
// from a handler. Numbers not in the table, such as real-time signals, give nullptr.
const Named* find(int number)
{
    for (const Named& n : names)
        if (n.number == number)
            return &n;
    return nullptr;
}

} // namespace

// This returns true only for the seven signals in faults; the closing and unused signals give
// false.
bool isFault(int number)
{
    for (const int fault : faults)
        if (number == fault)
            return true;
    return false;
}

const char* abbreviation(int number)
{
    const Named* named = find(number);
    return named ? named->abbreviation : nullptr;
}

// Unlike the append functions, this builds a std::string, so it is not for use inside signal
// handlers. For example, 40 gives "signal 40".
std::string shortName(int number)
{
    if (const char* name = abbreviation(number))
        return name;
    return "signal " + std::to_string(number);
}

// SIGSEGV gives "SIGSEGV (invalid memory access)". A number not in the table gives a generic
// phrase without the number.
size_t appendSignal(char* out, size_t size, size_t at, int number)
{
    const Named* named = find(number);
    if (!named)
        return append(out, size, at, "a signal that ends a process");
    at = append(out, size, at, named->abbreviation);
    at = append(out, size, at, " (");
    at = append(out, size, at, named->meaning);
    return append(out, size, at, ")");
}

std::string signalName(int number)
{
    // 128 bytes hold the longest entry, SIGBUS with its meaning. A longer text would be cut short
    // rather than overflow.
    char text[128];
    const size_t length = appendSignal(text, sizeof text, 0, number);
    return std::string(text, length);
}

size_t appendSignalEnd(char* out, size_t size, size_t at, const char* library, int number, Place place,
                       const char* call, bool reportRan)
{
    // The verb depends on the signal: a fault reads "crashed", and any other signal reads "ended
    // tarvw-check".
    const bool fault = isFault(number);
    at = appendLibraryEnd(out, size, at, library, fault ? "crashed" : "ended tarvw-check", place, call);
    at = appendSignal(out, size, at, number);
    // Only a fault can carry the note that the tool's report did not run; a non-fault instead says
    // that nothing of the tool's uses that signal.
    if (!fault)
        at = append(out, size, at, ", which nothing of the tool's uses");
    else if (!reportRan)
        at = append(out, size, at,
                    ", where the tool's own report could not run (on a thread of the library's, or with the "
                    "signal blocked or its handler changed)");
    return append(out, size, at, ". tarvw-check ends by that signal.");
}

size_t appendSentBy(char* out, size_t size, size_t at, int number, pid_t from, const char* name)
{
    at = append(out, size, at, "tarvw-check ends by ");
    at = appendSignal(out, size, at, number);
    at = append(out, size, at, ", sent by ");
    // The pid and its name are printed only when from is positive. Zero or a negative value gives
    // "another process", and name is then not read.
    if (from > 0) {
        at = append(out, size, at, "process ");
        at = appendNumber(out, size, at, from);
        at = append(out, size, at, " (");
        at = append(out, size, at, name);
        at = append(out, size, at, ")");
    } else {
        at = append(out, size, at, "another process");
    }
    return append(out, size, at, "; not the speech library's doing.");
}

void dieOf(int number)
{
    // The default action is put back first so that raise ends the process instead of entering this
    // handler again.
    signal(number, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, number);
    // Inside a handler the signal being handled is normally blocked, so without unblocking it,
    // raise would leave it pending.
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    // For a signal whose default ends the process, raise does not return.
    raise(number);
    // A signal whose default is not to end the process: ended as a shell
    // reports one that did.
    _exit(128 + number);
}

} // namespace crashes
