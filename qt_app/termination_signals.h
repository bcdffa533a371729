// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// Turns SIGINT, SIGTERM and SIGHUP into an ordinary close of the window, so
// the library is stopped and closed as on any other way out, and ends the
// event loop whatever boxes are open (before there is a window, the
// load-failure box). Another one while a call into the library has been
// under way for a while (the library is holding the event loop) ends the
// process at once: a stuck library must never make the tool unkillable.
// One that comes while the tool is getting on with the close is the same
// request again.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Installed before the library is loaded, so that a signal that comes
    // while the window is still being built closes it as soon as it is up.
    explicit TerminationSignals(QObject* parent);
    ~TerminationSignals() override;

    void setWindow(QWidget* window) { window_ = window; }

private:
    QWidget* window_ = nullptr;
    QSocketNotifier* notifier_;
};
