// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// Turns SIGINT and SIGTERM into an ordinary close of the window, so the
// library is stopped and closed as on any other way out.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QWidget* window);
    ~TerminationSignals() override;

private:
    QWidget* window_;
    QSocketNotifier* notifier_;
};
