// SPDX-License-Identifier: GPL-3.0-or-later
#include "failure_boxes.h"

#include "layout.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<QMessageBox> box(const QString& heading, const QString& details)
{
    const std::u16string_view title = layout::caption;
    auto shown = std::make_unique<QMessageBox>(QMessageBox::Critical,
                                               QString::fromUtf16(title.data(), static_cast<qsizetype>(title.size())),
                                               heading, QMessageBox::Ok);
    shown->setInformativeText(details);
    // The path and the reason are for copying into a report.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return shown;
}

} // namespace

std::unique_ptr<QMessageBox> loadFailureBox(const std::string& file, const std::string& reason)
{
    return box(u"The speech library could not be loaded."_s,
               u"File: "_s + QString::fromStdString(file) + u"\nReason: "_s + QString::fromStdString(reason) +
                   u"\n\nTo check another library, start tarvw-check with --library PATH."_s);
}

std::unique_ptr<QMessageBox> crashBox(const QString& report)
{
    return box(u"The speech library crashed, and took tarvw-check with it."_s,
               report + u"\n\nThe call named is the last one the tool made; run with --trace FILE to see every "_s
                        u"call before it."_s);
}
