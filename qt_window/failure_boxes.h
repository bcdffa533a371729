// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>
#include <string>

class QMessageBox;
class QWidget;

// The boxes that tell a person what their library did when the window
// cannot go on: each with a heading, the file and the reason, and what to
// do next.

// The library could not be loaded.
std::unique_ptr<QMessageBox> loadFailureBox(const std::string& file, const std::string& reason);
// The library crashed; report is the line the crash handler wrote.
std::unique_ptr<QMessageBox> crashBox(const QString& report);
// The library took over signal handlers of the tool's, which the tool has
// put back: message says which. Shown over parent without holding it, and
// gone when dismissed.
void showHandlersTakenBox(const QString& message, QWidget* parent);
