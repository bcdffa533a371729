// SPDX-License-Identifier: GPL-3.0-or-later
#include "close_watch.h"

#include "call_in_flight.h"

namespace {

DWORD WINAPI watch(void* done)
{
    if (WaitForSingleObject(static_cast<HANDLE>(done), CloseWatch::closeBoundMs) != WAIT_TIMEOUT)
        return 0;
    using call_in_flight::append;
    char call[512];
    bool sameThread = false;
    char line[1024];
    size_t at = append(line, sizeof line, 0, "tarvw-check: ");
    at = append(line, sizeof line, at, call_in_flight::describe(call, sizeof call, sameThread) ? call : "the library");
    at = append(line, sizeof line, at, " did not return within ");
    at = call_in_flight::appendNumber(line, sizeof line, at, CloseWatch::closeBoundMs / 1000);
    at = append(line, sizeof line, at, " s of the window's close; tarvw-check ended it with status ");
    at = call_in_flight::appendNumber(line, sizeof line, at, CloseWatch::closeHungStatus);
    at = append(line, sizeof line, at, ".\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(at), &written, nullptr);
    // Not ExitProcess: that would wait on the stuck thread's library.
    TerminateProcess(GetCurrentProcess(), CloseWatch::closeHungStatus);
    return 0;
}

} // namespace

CloseWatch::CloseWatch()
{
    done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (done_)
        thread_ = CreateThread(nullptr, 64 * 1024, watch, done_, 0, nullptr);
}

CloseWatch::~CloseWatch()
{
    if (done_)
        SetEvent(done_);
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    if (done_)
        CloseHandle(done_);
}
