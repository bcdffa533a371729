// SPDX-License-Identifier: GPL-3.0-or-later
// The boxes shown when the library fails the window: each says what
// happened as a heading, names the file and the reason, and what to do.
#include "failure_boxes.h"

#include <QMessageBox>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using namespace Qt::StringLiterals;

TEST(FailureBoxes, TheLoadFailureNamesFileReasonAndWhatToDo)
{
    const auto box = loadFailureBox("/opt/x/libtarvw.so", "file too short");
    EXPECT_EQ(box->windowTitle(), u"TARVWチェック"_s);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), u"The speech library could not be loaded."_s);
    const std::string details = box->informativeText().toStdString();
    EXPECT_THAT(details, HasSubstr("File: /opt/x/libtarvw.so\n"));
    EXPECT_THAT(details, HasSubstr("Reason: file too short\n"));
    EXPECT_THAT(details, HasSubstr("--library PATH"));
}

TEST(FailureBoxes, TheCrashReportShowsTheHandlersLine)
{
    const QString line = u"The speech library /x crashed in TARV_Stop(): SIGSEGV (invalid memory access)."_s;
    const auto box = crashBox(line);
    EXPECT_EQ(box->windowTitle(), u"TARVWチェック"_s);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_THAT(box->text().toStdString(), HasSubstr("crashed"));
    EXPECT_TRUE(box->informativeText().startsWith(line));
}
