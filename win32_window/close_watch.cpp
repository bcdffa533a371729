// SPDX-License-Identifier: GPL-3.0-or-later
#include "close_watch.h"

#include "call_in_flight.h"
#include "crashes.h"

namespace {

// The line on stderr, then the end. Neither allocates: the heap may be
// held by the stuck thread.
[[noreturn]] void endHung(bool closedAgain)
{
    using crashes::append;
    // describe fills call and returns nonzero only while a call into the library is under way;
    // otherwise the line names "the library" instead.
    char call[512];
    bool sameThread = false;
    char line[1024];
    size_t at = append(line, sizeof line, 0, "tarvw-check: ");
    at = append(line, sizeof line, at, call_in_flight::describe(call, sizeof call, sameThread) ? call : "the library");
    if (closedAgain) {
        at = append(line, sizeof line, at, " had not returned when the window was closed again");
    } else {
        at = append(line, sizeof line, at, " did not return within ");
        // The bound is given in whole seconds: 5000 ms is written as "5 s".
        at = crashes::appendNumber(line, sizeof line, at, CloseWatch::closeBoundMs / 1000);
        at = append(line, sizeof line, at, " s of the window's close");
    }
    at = append(line, sizeof line, at, "; tarvw-check ended it with status ");
    at = crashes::appendNumber(line, sizeof line, at, CloseWatch::closeHungStatus);
    at = append(line, sizeof line, at, ".\n");
    DWORD written = 0;
    // at is the length built so far, so only the bytes built reach stderr, with no terminating
    // null.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(at), &written, nullptr);
    // Not ExitProcess: that would wait on the stuck thread's library.
    TerminateProcess(GetCurrentProcess(), CloseWatch::closeHungStatus);
    // Keeps the [[noreturn]] promise if TerminateProcess ever comes back.
    for (;;)
        Sleep(INFINITE);
}

DWORD WINAPI watch(void* done)
{
    // Only the destructor signals done. If it has not done so within closeBoundMs, the close is
    // taken as hung and the program ends from this thread.
    if (WaitForSingleObject(static_cast<HANDLE>(done), CloseWatch::closeBoundMs) == WAIT_TIMEOUT)
        endHung(false);
    return 0;
}

} // namespace

CloseWatch::CloseWatch()
{
    // A manual-reset event, unsignalled at first; it stays signalled once set, so the wait sees it
    // whenever it starts. If it cannot be made, no thread starts and nothing watches the close.
    done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (done_)
        thread_ = CreateThread(nullptr, 64 * 1024, watch, done_, 0, nullptr);
}

CloseWatch::~CloseWatch()
{
    // Waking the thread before its timeout, then joining it, keeps done_ open for as long as the
    // thread waits on it.
    if (done_)
        SetEvent(done_);
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    if (done_)
        CloseHandle(done_);
}

void CloseWatch::tellWaiting()
{
    using crashes::append;
    char call[512];
    bool sameThread = false;
    // With no call under way the close does not wait, so nothing is said.
    if (call_in_flight::describe(call, sizeof call, sameThread) == 0)
        return;
    char line[1024];
    size_t at = append(line, sizeof line, 0, "tarvw-check: closing once ");
    at = append(line, sizeof line, at, call);
    at = append(line, sizeof line, at, " returns; close the window again to end tarvw-check now (status ");
    at = crashes::appendNumber(line, sizeof line, at, closeHungStatus);
    at = append(line, sizeof line, at, ").\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(at), &written, nullptr);
}

// closedAgain picks the line about a second close rather than the timeout.
void CloseWatch::endNow() { endHung(true); }
