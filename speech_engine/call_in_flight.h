// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// The call into the library under way, if any, kept where a crash handler
// can read it: plain lock-free atomics, no allocation, no lock. The binding
// sets it around every call; a handler of a fatal signal, or of an
// exception the library did not catch, reads it to say where the library
// went down.
namespace call_in_flight {

// The binding's side. entry must be a string that lives for the process.
// textBytes < 0: the call has no text.
void begin(const char* entry, const int32_t* numbers, int count, long long textBytes);
void end();
// The entry while the library is being loaded: its constructors, and those
// of the libraries it needs, run then.
inline constexpr char loadingEntry[] = "loading";

// Moves the state into memory of sharedSize() bytes, such as a page shared
// with another process that is to read it (with this code, in a program of
// its own: the state holds no pointer it needs); before any call.
size_t sharedSize();
void share(void* memory);

// Async-signal-safe from here on.

// Whether a call is under way on any thread.
bool any();
// Whether the call under way is the library's loading.
bool loading();
// How long the call under way has been running, in ms; -1 when none is.
long long runningForMs();
// The call under way as "TARV_Speech(0, 10 bytes)", written into out
// (always terminated) and its length returned; 0 when none is. onThisThread
// tells whether the calling thread is the one that made it.
size_t describe(char* out, size_t size, bool& onThisThread);

} // namespace call_in_flight
