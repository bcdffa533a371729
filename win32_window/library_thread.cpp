// SPDX-License-Identifier: GPL-3.0-or-later
#include "library_thread.h"

namespace {

// A message that is not input (keys, the mouse in the client area). The
// mouse over the frame is taken: the title bar's close button is there.
bool nextOtherThanInput(MSG& message)
{
    return PeekMessageW(&message, nullptr, 0, WM_KEYFIRST - 1, PM_REMOVE) ||
           PeekMessageW(&message, nullptr, WM_KEYLAST + 1, WM_MOUSEFIRST - 1, PM_REMOVE) ||
           PeekMessageW(&message, nullptr, WM_MOUSELAST + 1, 0xFFFFFFFF, PM_REMOVE);
}

} // namespace

LibraryThread::LibraryThread()
    : thread_(GetCurrentThreadId())
    , work_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

LibraryThread::~LibraryThread()
{
    if (work_)
        CloseHandle(work_);
}

void LibraryThread::run(const std::function<void()>& call)
{
    Job job{&call, nullptr};
    // Called on the library's own thread, or with nothing to wait on: the
    // call is made where it is asked for.
    if (GetCurrentThreadId() == thread_ || !work_ || !(job.done = CreateEventW(nullptr, TRUE, FALSE, nullptr))) {
        call();
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(&job);
    }
    SetEvent(work_);
    bool quit = false;
    WPARAM quitCode = 0;
    for (;;) {
        MSG message{};
        // What is in the queue first: a wait wakes only for what comes
        // after the last look, so input left there does not wake it again.
        while (nextOtherThanInput(message)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (MsgWaitForMultipleObjectsEx(1, &job.done, INFINITE, QS_ALLINPUT, 0) == WAIT_OBJECT_0)
            break;
    }
    CloseHandle(job.done);
    // For the loop that waits for it.
    if (quit)
        PostQuitMessage(static_cast<int>(quitCode));
}

void LibraryThread::serve()
{
    for (;;) {
        Job* job = nullptr;
        {
            const std::lock_guard lock(mutex_);
            if (!jobs_.empty()) {
                job = jobs_.front();
                jobs_.pop_front();
            } else if (stopping_) {
                return;
            }
        }
        if (job) {
            (*job->call)();
            SetEvent(job->done);
            continue;
        }
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // The program ends when its window does, not when the library says.
            if (message.message == WM_QUIT)
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjectsEx(1, &work_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

void LibraryThread::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    SetEvent(work_);
}
