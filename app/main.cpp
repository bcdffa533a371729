// SPDX-License-Identifier: GPL-3.0-or-later
#include "form1.h"
#include "speech_engine.h"
#include "termination_signals.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace {
// Without a display Qt aborts with a long platform-plugin text; say it plainly.
bool haveDisplay()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int failedToLoad(const std::string& reason)
{
    std::fprintf(stderr, "tarvw-check: %s\n", reason.c_str());
    QMessageBox::critical(nullptr, QStringLiteral("TARVWチェック"), QString::fromStdString(reason));
    return EXIT_FAILURE;
}
} // namespace

int main(int argc, char* argv[])
{
    if (!haveDisplay()) {
        std::fputs("tarvw-check: no display to open the window on (DISPLAY is not set)\n", stderr);
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    SpeechEngine engine;
    if (!engine.load())
        return failedToLoad(engine.error());
    Form1 form(engine);
    new TerminationSignals(&form);
    form.show();
    return app.exec();
}
