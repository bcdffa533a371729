// SPDX-License-Identifier: GPL-3.0-or-later
#include "failure_boxes.h"

#include "crashes.h"
#include "layout.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace {

// Every box is titled as the window is.
QString caption()
{
    // The caption is passed with its explicit length, so no terminating null is needed.
    return QString::fromUtf16(layout::caption.data(), static_cast<qsizetype>(layout::caption.size()));
}

std::unique_ptr<QMessageBox> box(const QString& heading, const QString& details)
{
    // The box is returned unshown, so the caller decides how and when to show it.
    auto shown = std::make_unique<QMessageBox>(QMessageBox::Critical, caption(), heading, QMessageBox::Ok);
    shown->setInformativeText(details);
    // The path and the reason are for copying into a report.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return shown;
}

} // namespace

// For example, the details read "File: …", a line break, "Reason: …", a blank line, and then the
// hint about --library.
std::unique_ptr<QMessageBox> loadFailureBox(const std::string& file, const std::string& reason)
{
    return box(u"The speech library could not be loaded."_s,
               u"File: "_s + QString::fromStdString(file) + u"\nReason: "_s + QString::fromStdString(reason) +
                   u"\n\nTo check another library, start tarvw-check with --library PATH."_s);
}

std::unique_ptr<QMessageBox> crashBox(const QString& report)
{
    // Both texts from crashes are read as Latin-1, and the run hint is added after the last-call
    // text.
    return box(QString::fromLatin1(crashes::boxHeading),
               report + u"\n\n"_s + QString::fromLatin1(crashes::boxLastCall) +
                   u"; run with --trace FILE to see every call before it."_s);
}

void showHandlersTakenBox(const QString& message, QWidget* parent)
{
    // Unlike the other two boxes, this one is owned by parent and deletes itself when closed. It
    // is non-modal, so the window stays usable while it is shown.
    auto* shown = new QMessageBox(QMessageBox::Warning, caption(), message, QMessageBox::Ok, parent);
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->setWindowModality(Qt::NonModal);
    shown->show();
}
