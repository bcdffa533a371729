// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

// A window the user closed ends, whatever the library does: once it is
// closed, the call under way and the library's Stop and Close have
// closeBoundMs to return, and if one has not by then, the program says
// which on stderr and ends with closeHungStatus. The library's thread is
// the one that would be stuck, so the watch is a thread of its own.
class CloseWatch {
public:
    static constexpr DWORD closeBoundMs = 5000;
    // As the probe's status for a call that did not return.
    static constexpr UINT closeHungStatus = 3;

    CloseWatch();
    // The calls returned: the watch ends.
    ~CloseWatch();
    CloseWatch(const CloseWatch&) = delete;
    CloseWatch& operator=(const CloseWatch&) = delete;

    // Says on stderr, if a call into the library is under way as the
    // window is closed, that the close waits for it and how not to.
    static void tellWaiting();
    // The window was closed again while a call into the library was stuck:
    // says which call on stderr and ends the program with closeHungStatus
    // at once.
    [[noreturn]] static void endNow();

private:
    HANDLE done_ = nullptr;
    HANDLE thread_ = nullptr;
};
