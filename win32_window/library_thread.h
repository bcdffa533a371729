// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

// The thread that loaded the library makes every call into it; the window
// runs on a thread of its own, which hands each call over and waits for it
// while it goes on painting and answering, a close included. A library that
// never returns then holds its own thread, never the window's: the window
// can still be closed (close_requests.h says what a close then does).
//
// Calls are made one at a time, in the order they were handed over, on one
// thread, as a library written for a single-threaded program expects.
class LibraryThread {
public:
    // On the thread that is to make the calls.
    LibraryThread();
    ~LibraryThread();
    LibraryThread(const LibraryThread&) = delete;
    LibraryThread& operator=(const LibraryThread&) = delete;

    // Makes call on the library's thread and returns once it has. Until
    // then this thread handles its messages other than input: it paints,
    // answers messages sent to it, and takes a close. Input waits until
    // the call is over, as it would if the call were made here.
    void run(const std::function<void()>& call);
    // On the library's thread: makes the calls handed over, until stop().
    // Between calls it handles the messages of the thread's windows,
    // which the library may have made.
    void serve();
    // From any thread: serve() returns once the call under way is over.
    void stop();

private:
    struct Job {
        const std::function<void()>* call;
        HANDLE done;
    };

    DWORD thread_;
    HANDLE work_ = nullptr;
    std::mutex mutex_;
    std::deque<Job*> jobs_;
    bool stopping_ = false;
};
