// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash_report.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Written by the probe's thread between calls, read by the handler: two
// buffers, so the handler never sees one half rewritten.
char calls[2][256];
std::atomic<int> current{-1};

void put(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

// Only async-signal-safe calls in here: the library may have crashed
// holding any lock, malloc's included.
void onFatalSignal(int signal)
{
    const int which = current.load();
    if (which >= 0) {
        put("tarvw-check: the library crashed in ");
        put(calls[which]);
    } else {
        put("tarvw-check: crashed outside any call into the library");
    }
    put(": ");
    const char* name = signal == SIGSEGV ? "SIGSEGV" : signal == SIGBUS ? "SIGBUS" : signal == SIGILL ? "SIGILL"
                     : signal == SIGFPE  ? "SIGFPE"  : "SIGABRT";
    put(name);
    put("\n");
    _exit(1);
}

} // namespace

void installCrashReport()
{
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(signal, &action, nullptr);
}

void setCrashCall(const std::string& call)
{
    if (call.empty()) {
        current = -1;
        return;
    }
    const int next = current.load() == 0 ? 1 : 0;
    const size_t size = std::min(call.size(), sizeof calls[next] - 1);
    std::memcpy(calls[next], call.data(), size);
    calls[next][size] = '\0';
    current = next;
}
