// SPDX-License-Identifier: GPL-3.0-or-later
#include "interruption.h"

#include <csignal>
#include <cstddef>
#include <iterator>

namespace probe::interruption {

namespace {

// The last stopping signal caught. It is volatile sig_atomic_t so that the handler can write it
// and requested() can read it.
volatile std::sig_atomic_t asked = 0;
constexpr int stopping[] = {SIGINT, SIGTERM, SIGHUP};
// The actions these handlers replaced, one for each entry of stopping at the same index, for
// release() to put back.
struct sigaction before[3];

// Only stores the number, for requested() to return.
extern "C" void onStop(int signal) { asked = signal; }

} // namespace

void catchSignals()
{
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    // The second goes by the default: a person who asks twice means it.
    action.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < std::size(stopping); ++i)
        sigaction(stopping[i], &action, &before[i]);
}

void release()
{
    for (size_t i = 0; i < std::size(stopping); ++i)
        sigaction(stopping[i], &before[i], nullptr);
}

// 0 until one of the three signals arrives. If a different one of them comes later, it overwrites
// the first.
int requested() { return asked; }

const char* name(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    }
    // Any other number gets a general phrase instead of an empty name.
    return "a signal";
}

} // namespace probe::interruption
