// SPDX-License-Identifier: GPL-3.0-or-later
#include "call_trace.h"
#include "fatal_signals.h"
#include "failure_boxes.h"
#include "form1.h"
#include "probe.h"
#include "speech_engine.h"
#include "termination_signals.h"
#include "version.h"
#include "window_icon.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFontDatabase>
#include <QMessageBox>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    std::optional<std::string> library;
    std::optional<std::string> trace;
    CallTrace::Format traceFormat = CallTrace::Format::text;
    std::optional<ProbeOptions> probe;
    std::optional<QString> crashReport; // this process only shows a crash's box
};

[[noreturn]] void usageError(const QString& message)
{
    std::fprintf(stderr, "tarvw-check: %s\n", qPrintable(message));
    std::exit(probe_exit::usage);
}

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
    const QCommandLineOption trace(u"trace"_s, u"Write every call into the library to this file, one line a call "_s
                                               u"(- for stderr)."_s,
                                   u"file"_s);
    const QCommandLineOption traceFormat(u"trace-format"_s, u"The trace's format: text (the default) or json, "_s
                                                            u"for JSON Lines."_s,
                                         u"format"_s);
    const QCommandLineOption probe(u"probe"_s, u"Check the library without a window, print a report and exit: "_s
                                               u"0 passed, 1 failed, 2 usage error, 3 a call hung."_s);
    const QCommandLineOption character(u"character"_s, u"With --probe: the character that speaks, 0 or 1."_s,
                                       u"0|1"_s);
    const QCommandLineOption json(u"json"_s, u"With --probe: print the report as one JSON object."_s);
    const QCommandLineOption timeout(u"timeout"_s, u"With --probe: seconds a call may take before it counts "_s
                                                   u"as hung (default 10)."_s,
                                     u"seconds"_s);
    const QCommandLineOption listen(u"listen"_s, u"With --probe: where to hear the library: own (a sound server "_s
                                                 u"of the probe's own, the default), desktop or off."_s,
                                    u"own|desktop|off"_s);
    parser.addOptions({trace, traceFormat, probe, character, json, timeout, listen});
    QCommandLineOption crashReport(QString::fromLatin1(crashReportOption), {}, u"report"_s);
    crashReport.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(crashReport);
    // Not process(): it ends a usage error with status 1, which the probe
    // gives a library that failed.
    if (!parser.parse(QCoreApplication::arguments()))
        usageError(parser.errorText() + u"\nTry 'tarvw-check --help' for the options."_s);
    if (parser.isSet(u"help"_s))
        parser.showHelp(EXIT_SUCCESS);
    if (parser.isSet(u"version"_s))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        usageError(u"unexpected argument '"_s + parser.positionalArguments().constFirst() +
                   u"'\nTry 'tarvw-check --help' for the options."_s);
    Options options;
    if (parser.isSet(crashReport)) {
        options.crashReport = parser.value(crashReport);
        return options;
    }
    // An empty path would quietly mean the usual search by name.
    if (parser.isSet(library) && parser.value(library).isEmpty())
        usageError(u"--library needs the path of a library, not an empty one"_s);
    if (parser.isSet(library))
        options.library = SpeechEngine::asPath(parser.value(library).toStdString());
    if (parser.isSet(trace))
        options.trace = parser.value(trace).toStdString();
    if (parser.isSet(traceFormat)) {
        if (!parser.isSet(trace))
            usageError(u"--trace-format needs --trace"_s);
        const QString format = parser.value(traceFormat);
        if (format != u"text"_s && format != u"json"_s)
            usageError(u"--trace-format must be text or json, not '"_s + format + u"'"_s);
        options.traceFormat = format == u"json"_s ? CallTrace::Format::json : CallTrace::Format::text;
    }
    for (const QCommandLineOption* probeOnly : {&character, &json, &timeout, &listen})
        if (parser.isSet(*probeOnly) && !parser.isSet(probe))
            usageError(u"--"_s + probeOnly->names().constFirst() + u" needs --probe"_s);
    if (parser.isSet(probe)) {
        ProbeOptions& p = options.probe.emplace();
        p.library = options.library.value_or(std::string());
        p.json = parser.isSet(json);
        if (parser.isSet(character)) {
            const QString value = parser.value(character);
            if (value != u"0"_s && value != u"1"_s)
                usageError(u"--character must be 0 or 1, not '"_s + value + u"'"_s);
            p.character = value.toInt();
        }
        if (parser.isSet(timeout)) {
            bool number = false;
            const double seconds = parser.value(timeout).toDouble(&number);
            if (!number || !(seconds >= 0.001 && seconds <= 86400))
                usageError(u"--timeout must be a number of seconds from 0.001 to 86400, not '"_s +
                           parser.value(timeout) + u"'"_s);
            p.timeout = std::chrono::milliseconds(std::llround(seconds * 1000));
        }
        if (parser.isSet(listen)) {
            const QString value = parser.value(listen);
            if (value != u"own"_s && value != u"desktop"_s && value != u"off"_s)
                usageError(u"--listen must be own, desktop or off, not '"_s + value + u"'"_s);
            p.listen = value == u"off"_s ? ListenMode::off : value == u"desktop"_s ? ListenMode::desktop : ListenMode::own;
        }
    }
    return options;
}

// Without a display Qt aborts with a long platform-plugin text; say it plainly.
bool haveDisplay()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Qt's own account of a display it could not reach, which the tool says
// in one line of its own instead.
void quietPlatformWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArrayView(context.category).startsWith("qt.qpa"))
        return;
    qt_message_output(type, context, message);
}

// A DISPLAY that names no server makes Qt abort. Asked for with a fallback
// it cannot fail on, Qt comes up either way and the tool can tell which.
// Returns false, having said why, when no window could be shown.
bool openDisplay(std::optional<QApplication>& app, int& argc, char* argv[])
{
    const bool askedForX = !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (askedForX)
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    const QtMessageHandler previous = qInstallMessageHandler(quietPlatformWarnings);
    app.emplace(argc, argv);
    qInstallMessageHandler(previous);
    if (!askedForX)
        return true;
    // Not passed on to the library, or to a crash report's process.
    qunsetenv("QT_QPA_PLATFORM");
    if (QGuiApplication::platformName() == u"xcb"_s)
        return true;
    std::fprintf(stderr, "tarvw-check: no X server answers on the display %s (DISPLAY)\n", qgetenv("DISPLAY").constData());
    return false;
}

int failedToLoad(const SpeechEngine& engine)
{
    std::fprintf(stderr, "tarvw-check: %s\n", engine.error().c_str());
    loadFailureBox(engine.failedFile(), engine.failureReason())->exec();
    return EXIT_FAILURE;
}

// The process a crash handler started: the box, and nothing else.
int showCrashReport(const QString& report, int& argc, char* argv[])
{
    if (!haveDisplay())
        return EXIT_SUCCESS;
    std::optional<QApplication> app;
    if (!openDisplay(app, argc, argv) || QGuiApplication::platformName() == u"offscreen"_s)
        return EXIT_SUCCESS; // nobody to show it to; stderr has had it
    crashBox(report)->exec();
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char* argv[])
{
    // The probe's own child, which holds the library: no Qt in it.
    if (argc >= 2 && std::strcmp(argv[1], "--probe-child") == 0)
        return probe::runProbeChild(std::vector<std::string>(argv + 2, argv + argc));
    QCoreApplication::setApplicationName(u"tarvw-check"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVW_CHECK_VERSION));
    // A trace whose reader has gone is a write that fails, reported as such,
    // not a signal that ends the tool.
    std::signal(SIGPIPE, SIG_IGN);
    // Without options, no QCoreApplication to read them: it would be
    // built and torn down again just before the QApplication.
    const Options options = argc > 1 ? parseCommandLine(argc, argv) : Options();
    if (options.crashReport)
        return showCrashReport(*options.crashReport, argc, argv);

    std::FILE* traceFile = nullptr;
    if (options.trace) {
        std::string reason;
        traceFile = CallTrace::openFile(*options.trace, reason);
        if (!traceFile) {
            std::fprintf(stderr, "tarvw-check: cannot write the trace to %s: %s\n", options.trace->c_str(),
                         reason.c_str());
            return EXIT_FAILURE;
        }
    }
    if (options.probe) {
        ProbeOptions probe = *options.probe;
        probe.traceFile = traceFile;
        probe.tracePath = options.trace.value_or(std::string());
        probe.traceFormat = options.traceFormat;
        probe.version = TARVW_CHECK_VERSION;
        const int status = runProbe(probe, stdout);
        CallTrace::close(traceFile);
        return status;
    }

    if (!haveDisplay()) {
        std::fputs("tarvw-check: no display to open the window on (DISPLAY is not set)\n", stderr);
        return EXIT_FAILURE;
    }
    std::optional<QApplication> application;
    if (!openDisplay(application, argc, argv))
        return EXIT_FAILURE;
    QApplication& app = *application;
    // Ties the window to its desktop entry, and so to the menu's icon.
    QGuiApplication::setDesktopFileName(u"tarvw-check"_s);
    TerminationSignals termination(&app);
    installFatalSignalReport();
    // Left open to the end: the window's last calls may come from its
    // destructor, and every line is flushed as it is written.
    CallTrace trace;
    SpeechEngine engine;
    if (traceFile) {
        trace.addOutput(traceFile, options.traceFormat, CallTrace::unlimited,
                        *options.trace == "-" ? "stderr" : *options.trace);
        engine.setTrace(&trace);
    }
    Form1* window = nullptr;
    engine.keepSignalHandlers([&window, &app](const std::string& message) {
        std::fprintf(stderr, "tarvw-check: %s\n", message.c_str());
        // Told in the window once it is up, without holding it; queued to
        // the main thread, since the library may be loaded on another.
        QTimer::singleShot(0, &app, [&window, text = QString::fromStdString(message)] {
            auto* box = new QMessageBox(QMessageBox::Warning, u"TARVWチェック"_s, text, QMessageBox::Ok, window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::NonModal);
            box->show();
        });
    });
    // A library may bring dozens of its own dependencies to map and link,
    // and the window's first text reads the whole font configuration: the
    // two at once, on two cores, before the window needs either.
    std::future<bool> loading = std::async(std::launch::async, [&engine, &options] {
        return engine.load(options.library.value_or(SpeechEngine::libraryName));
    });
    QFontDatabase::families();
    if (!loading.get())
        return failedToLoad(engine);
    setFatalSignalLibrary(engine.path());
    // Which library is checked is the first thing the user must know.
    std::fprintf(stderr, "tarvw-check: using %s\n", engine.path().c_str());
    Form1 form(engine);
    window = &form;
    termination.setWindow(&form);
    // However it closes, the program ends with it, whatever boxes are up.
    QObject::connect(&form, &Form1::closed, &app, [] { QCoreApplication::exit(EXIT_SUCCESS); });
    form.show();
    // Decoding the icon's sizes takes Qt's image plugins, a sixth of the
    // start-up: the window comes first, its icon a moment later.
    QTimer::singleShot(0, &form, [] { QApplication::setWindowIcon(windowIcon()); });
    const int status = app.exec();
    if (trace.failed()) {
        std::fprintf(stderr, "tarvw-check: the trace could not be written, and ends early: %s\n",
                     trace.failure().c_str());
        return EXIT_FAILURE;
    }
    return status;
}
