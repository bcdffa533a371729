// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

// A window the user closed ends, whatever the library does: once it is
// closed, the library's Stop and Close have closeBoundMs to return, and
// if one has not by then, the program says which on stderr and ends with
// closeHungStatus. The window's thread is the one stuck in the library,
// so the watch is a thread of its own.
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

private:
    HANDLE done_ = nullptr;
    HANDLE thread_ = nullptr;
};
