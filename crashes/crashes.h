// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/types.h>
#endif

// What a crash is and how the tool words it, for every program that sees
// one: the window's own handler, the watcher that outlives it, the
// binding's guard of the tool's handlers, and the probe. Each report of a
// crash is written from these words, so that the same crash reads the same
// wherever it is seen.
//
// Every append* is async-signal-safe: the reports are written from signal
// handlers and exception filters, after a library may have crashed holding
// any lock, malloc's among them. Each appends text at at in out (size
// bytes), cuts it short rather than overflow, keeps out NUL-terminated, and
// returns the new length.
namespace crashes {

size_t append(char* out, size_t size, size_t at, const char* text);
// number in decimal, a '-' before a negative one; LLONG_MIN too.
size_t appendNumber(char* out, size_t size, size_t at, long long number);

// Where the library was when the process ended, as far as the one who
// reports can tell (only the crashed process itself knows which thread).
enum class Place {
    loading,              // its constructors, while it was being loaded
    inCall,               // in the call under way, on the thread that made it
    onOwnThreadDuringCall, // on a thread of its own, while a call was under way
    duringCall,           // while a call was under way, thread unknown
    outside,              // no call under way
    outsideOnOwnThread,   // no call under way: it can only be a thread of its own
};
// "in TARV_Speech(...)", "while TARV_Speech(...) was under way", "outside
// any call into it", ... call: the call under way, as call_in_flight
// describes it.
size_t appendPlace(char* out, size_t size, size_t at, Place place, const char* call);
// "The speech library LIB crashed in CALL: ", how every report of the
// library's end begins, on either system; how: "crashed" or "ended
// tarvw-check".
size_t appendLibraryEnd(char* out, size_t size, size_t at, const char* library, const char* how, Place place,
                        const char* call);

// The box a person sees after a crash: its heading, the report, then this.
inline constexpr char boxHeading[] = "The speech library crashed, and took tarvw-check with it.";
inline constexpr char boxLastCall[] = "The call named is the last one the tool made";

#if !defined(_WIN32)

// The signals a library's fault raises: it crashed.
inline constexpr int faults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
// The signals that end a process by default and that nothing of the tool's
// uses: one of them ends the tool only by the library's doing, or by
// another process's. SIGQUIT is not one: it is a person's, at a terminal.
inline constexpr int unused[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                 SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,    SIGSTKFLT};
// The signals a person or the system sends to end the tool: each is a
// request to close the window as the close button does.
inline constexpr int closing[] = {SIGTERM, SIGINT, SIGHUP};

// The handlers the binding puts back after a call when a library has
// replaced them: the closing signals (a library's that does nothing makes
// the tool unkillable), SIGPIPE (ignored, so that a trace whose reader has
// gone is a failed write rather than the tool's end) and the faults (whose
// report names the library). Not the unused ones: a library that takes one
// of those over for a purpose of its own (a timer's SIGALRM) does the tool
// no harm, and taking it back would break the library.
inline constexpr int guarded[] = {SIGTERM, SIGINT, SIGHUP,  SIGPIPE, SIGSEGV, SIGBUS,
                                  SIGILL,  SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

bool isFault(int number);

// "SIGSEGV"; nullptr for a signal without a name of its own (a real-time one).
const char* abbreviation(int number);
// "SIGSEGV", or "signal 40" for one without a name.
std::string shortName(int number);
// "SIGSEGV (invalid memory access)", or "a signal that ends a process".
size_t appendSignal(char* out, size_t size, size_t at, int number);
std::string signalName(int number);

// The report of a signal that ended the tool by the library's doing:
// "The speech library LIB crashed in CALL: SIGSEGV (invalid memory
// access). tarvw-check ends by that signal." reportRan: false when the
// window's own handler did not run and another process says it (the
// signal blocked, its handler changed, or on a thread of the library's).
size_t appendSignalEnd(char* out, size_t size, size_t at, const char* library, int number, Place place,
                       const char* call, bool reportRan);
// The report of a signal another process sent: "tarvw-check ends by
// SIGTERM (terminate), sent by process 12 (kill); not the speech library's
// doing." from 0: the sender is not known.
size_t appendSentBy(char* out, size_t size, size_t at, int number, pid_t from, const char* name);

// Ends the process by signal number, as it would have ended without a
// handler: the status says which signal, and the system may keep a core
// dump. For a handler of it too (the default action put back, the signal
// let through); async-signal-safe.
[[noreturn]] void dieOf(int number);

#else

// "access violation"; nullptr for a code that is not a known exception's.
const char* exceptionMeaning(uint32_t code);
// "exception 0xC0000005 (access violation)"; an unknown code's meaning is
// "an exception nobody handled".
size_t appendException(char* out, size_t size, size_t at, uint32_t code);
std::string exceptionName(uint32_t code);
// The report of an exception nobody handled, which ends the window with
// status 1: "The speech library LIB crashed in CALL: exception 0xC0000005
// (access violation). tarvw-check ended with status 1."
size_t appendExceptionEnd(char* out, size_t size, size_t at, const char* library, uint32_t code, Place place,
                          const char* call);

#endif

} // namespace crashes
