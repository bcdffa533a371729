// SPDX-License-Identifier: GPL-3.0-or-later
#include "termination_signals.h"

#include "call_in_flight.h"
#include "close_requests.h"
#include "watcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {
// A signal handler may only write to a pipe; the event loop reads the other end.
int pipeEnds[2] = {-1, -1};
volatile sig_atomic_t closing = 0;
// When the first came, in ms of the monotonic clock.
std::atomic<long long> firstMs{0};

constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP};

long long nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void onSignal(int number)
{
    // Another signal while the first waits for the event loop, or while the
    // close runs: it ends the process only where the library is stuck;
    // otherwise the close is on its way. One that comes within
    // close_requests::stuckMs of the first is the same request, sent at
    // once (a terminal's hang-up, a session's end), not a person insisting.
    if (closing) {
        if (close_requests::decide(true, nowMs() - firstMs, call_in_flight::runningForMs()) ==
            close_requests::Action::endNow) {
            watcher::windowEnds();
            _exit(128 + number);
        }
        return;
    }
    firstMs = nowMs();
    closing = 1;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(pipeEnds[1], &byte, 1);
}
} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
    , notifier_(nullptr)
{
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
        // Before the window exists there is nothing to close yet; the event
        // loop that runs then is the load-failure box's.
        if (window_)
            window_->close();
        QCoreApplication::exit(window_ ? 0 : 1);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : handled)
        sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // The window is gone and the library closed: the tool is on its way
    // out. The handler stays: a signal that comes now (the second of two
    // sent at once, which the watcher passes on one after the other) is the
    // same request again, not a reason to die of it with the close done.
    // A call still running past close_requests::stuckMs (a library's Close
    // that hangs) still ends the process at once.
    closing = 1;
    if (pipeEnds[0] >= 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        pipeEnds[0] = pipeEnds[1] = -1;
    }
}
