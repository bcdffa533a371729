// SPDX-License-Identifier: GPL-3.0-or-later
#include "form1.h"
#include "speech_engine.h"
#include "termination_signals.h"
#include "window_icon.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    std::optional<std::string> library;
};

// Read before any display is needed, so that --help and a mistyped option
// are answered even where no window could open.
Options parseCommandLine(int argc, char* argv[])
{
    const QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Checks a TARVW speech-synthesis library: pick a character, set its "
                                     u"volume, speed and pitch, and hear it speak."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption library(u"library"_s,
                                     u"Load exactly this file, with no search, instead of "_s +
                                         QString::fromLatin1(SpeechEngine::libraryName) +
                                         u" found by the system's library search."_s,
                                     u"path"_s);
    parser.addOption(library);
    parser.process(app); // --help, --version and errors end the process here
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s: unexpected argument '%s'\n%s", argv[0],
                     qPrintable(parser.positionalArguments().constFirst()), qPrintable(parser.helpText()));
        std::exit(EXIT_FAILURE);
    }
    Options options;
    if (parser.isSet(library))
        options.library = parser.value(library).toStdString();
    return options;
}

// Without a display Qt aborts with a long platform-plugin text; say it plainly.
bool haveDisplay()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int failedToLoad(const std::string& reason)
{
    std::fprintf(stderr, "tarvw-check: %s\n", reason.c_str());
    QMessageBox::critical(nullptr, u"TARVWチェック"_s, QString::fromStdString(reason));
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(u"tarvw-check"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVW_CHECK_VERSION));
    const Options options = parseCommandLine(argc, argv);

    if (!haveDisplay()) {
        std::fputs("tarvw-check: no display to open the window on (DISPLAY is not set)\n", stderr);
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    QApplication::setWindowIcon(windowIcon());
    // Ties the window to its desktop entry, and so to the menu's icon.
    QGuiApplication::setDesktopFileName(u"tarvw-check"_s);
    TerminationSignals termination(&app);
    SpeechEngine engine;
    if (!engine.load(options.library.value_or(SpeechEngine::libraryName)))
        return failedToLoad(engine.error());
    // Which library is checked is the first thing the user must know.
    std::fprintf(stderr, "tarvw-check: using %s\n", engine.path().c_str());
    Form1 form(engine);
    termination.setWindow(&form);
    form.show();
    return app.exec();
}
