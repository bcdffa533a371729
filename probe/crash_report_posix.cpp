// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash_report.h"

#include "channel_protocol.h"

#include "child_process.h"
#include "crashes.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace probe {

namespace {

ChildChannel* channel = nullptr;
// The lowest address of the stack of the thread that calls the library.
uintptr_t stackLow = 0;
// How far below it a fault still means the stack ran out: the kernel's
// guard gap, and a frame that jumped over it.
constexpr uintptr_t guardReach = 2u << 20;

void append(char*& at, const char* text)
{
    const size_t size = std::strlen(text);
    std::memcpy(at, text, size);
    at += size;
}

// Only async-signal-safe calls in here: the library may have crashed
// holding any lock, malloc's included.
void onFatalSignal(int signal, siginfo_t* info, void*)
{
    char line[96];
    char* at = line;
    append(at, protocol::crash.data()); // a literal's: ends in '\0'
    append(at, " ");
    const char* name = crashes::abbreviation(signal);
    append(at, name ? name : "SIG?");
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    if ((signal == SIGSEGV || signal == SIGBUS) && stackLow != 0 && address + guardReach >= stackLow &&
        address < stackLow + 65536)
        append(at, " stack-overflow");
    append(at, "\n");
    if (channel)
        channel->write(line, static_cast<size_t>(at - line));
    // Dies of the signal itself, as it would have without this handler.
    crashes::dieOf(signal);
}

} // namespace

void installCrashReport(ChildChannel& to)
{
    channel = &to;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* address = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &address, &size) == 0)
            stackLow = reinterpret_cast<uintptr_t>(address);
        pthread_attr_destroy(&attributes);
    }
    // An overflowed stack has no room for the handler: it gets its own.
    static std::vector<char> alternate(std::max<size_t>(SIGSTKSZ, size_t{64} * 1024));
    stack_t stack{};
    stack.ss_sp = alternate.data();
    stack.ss_size = alternate.size();
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : crashes::faults)
        sigaction(signal, &action, nullptr);
}

} // namespace probe
