// SPDX-License-Identifier: GPL-3.0-or-later
#include "call_in_flight.h"

#include "crashes.h"

#include <atomic>
#include <new>
#include <type_traits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace call_in_flight {

using crashes::append;
using crashes::appendNumber;

namespace {

static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<long long>::is_always_lock_free);

// The entry is stored last and cleared first, so a reader that sees one sees
// the numbers of that call, or at worst of the next one.
struct State {
    std::atomic<const char*> entry{nullptr};
    std::atomic<int32_t> numbers[3];
    std::atomic<int> count{0};
    std::atomic<long long> textBytes{-1};
    std::atomic<unsigned long long> caller{0};
    std::atomic<long long> startedMs{0};
    // The entry's name as characters too: another program that maps the
    // state cannot follow the pointer.
    char name[48] = {};
};
static_assert(std::is_trivially_destructible_v<State>);

State ownState;
State* state = &ownState;

long long nowMs()
{
#if defined(_WIN32)
    return static_cast<long long>(GetTickCount64());
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#endif
}

unsigned long long currentThread()
{
#if defined(_WIN32)
    return GetCurrentThreadId();
#else
    return static_cast<unsigned long long>(syscall(SYS_gettid));
#endif
}

// Asked once a thread: the calls come thousands a second.
unsigned long long thisThread()
{
    thread_local const unsigned long long number = currentThread();
    return number;
}

} // namespace

void begin(const char* name, const int32_t* values, int valueCount, long long bytes)
{
    const int kept = valueCount < 3 ? valueCount : 3;
    for (int i = 0; i < kept; ++i)
        state->numbers[i].store(values[i], std::memory_order_relaxed);
    state->count.store(kept, std::memory_order_relaxed);
    state->textBytes.store(bytes, std::memory_order_relaxed);
    state->caller.store(thisThread(), std::memory_order_relaxed);
    state->startedMs.store(nowMs(), std::memory_order_relaxed);
    append(state->name, sizeof state->name, 0, name);
    state->entry.store(name, std::memory_order_release);
}

size_t sharedSize() { return sizeof(State); }

void share(void* memory)
{
    // Before any call, from one thread: nothing reads the state meanwhile.
    state = new (memory) State;
}

bool loading()
{
    if (!any())
        return false;
    const char* expected = loadingEntry;
    const char* name = state->name;
    while (*expected && *name == *expected) {
        ++expected;
        ++name;
    }
    return *expected == '\0' && *name == '\0';
}

void end() { state->entry.store(nullptr, std::memory_order_release); }

bool any() { return state->entry.load(std::memory_order_acquire) != nullptr; }

long long runningForMs()
{
    if (!any())
        return -1;
    const long long took = nowMs() - state->startedMs.load(std::memory_order_relaxed);
    return took < 0 ? 0 : took;
}

size_t describe(char* out, size_t size, bool& onThisThread)
{
    onThisThread = false;
    if (size != 0)
        out[0] = '\0';
    if (!state->entry.load(std::memory_order_acquire))
        return 0;
    const char* name = state->name;
    // Not thisThread(): a thread's first use of a thread_local may allocate.
    onThisThread = state->caller.load(std::memory_order_relaxed) == currentThread();
    size_t at = append(out, size, 0, name);
    at = append(out, size, at, "(");
    const int kept = state->count.load(std::memory_order_relaxed);
    for (int i = 0; i < kept; ++i) {
        if (i != 0)
            at = append(out, size, at, ", ");
        at = appendNumber(out, size, at, state->numbers[i].load(std::memory_order_relaxed));
    }
    const long long bytes = state->textBytes.load(std::memory_order_relaxed);
    if (bytes >= 0) {
        at = append(out, size, at, kept != 0 ? ", a text of " : "a text of ");
        at = appendNumber(out, size, at, bytes);
        at = append(out, size, at, " bytes");
    }
    return append(out, size, at, ")");
}

} // namespace call_in_flight
