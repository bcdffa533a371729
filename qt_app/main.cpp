// SPDX-License-Identifier: GPL-3.0-or-later
#include "call_in_flight.h"
#include "call_trace.h"
#include "code_page_932.h"
#include "crash_report.h"
#include "failure_boxes.h"
#include "form1.h"
#include "arguments.h"
#include "probe.h"
#include "speech_engine.h"
#include "termination_signals.h"
#include "version.h"
#include "window_page.h"
#include "watcher.h"
#include "window_icon.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFontDatabase>
#include <QMessageBox>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string_view>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    std::optional<std::string> library;
    std::optional<std::string> trace;
    CallTrace::Format traceFormat = CallTrace::Format::text;
    std::optional<QString> crashReport; // this process only shows a crash's box
    bool platformGiven = false;         // -platform: Qt's, not the tool's, choice of display
};

// The tool's own end, with status: the watcher passes it on.
int ended(int status)
{
    watcher::windowEnds();
    return status;
}

// A path option's value as the bytes given: Qt decodes the arguments as
// text, and a file name that is not UTF-8 would come back with U+FFFD in
// it. The last argument that is that option's and decodes to what the
// parser took.
std::string pathValue(int argc, char* argv[], const char* name, const QString& parsed)
{
    std::string value = parsed.toStdString();
    const std::string flag = std::string("--") + name;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* raw = arg == flag && i + 1 < argc ? argv[i + 1]
                          : arg.starts_with(flag + "=") ? argv[i] + flag.size() + 1
                                                         : nullptr;
        if (raw && QString::fromLocal8Bit(raw) == parsed)
            value = raw;
    }
    return value;
}

[[noreturn]] void usageError(const QString& message)
{
    std::fprintf(stderr, "tarvw-check: %s\n", qPrintable(message));
    std::exit(ended(probe_exit::usage));
}

// --help and --version: a text nobody gets is a failure, not a success.
[[noreturn]] void answer(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) ==
                             static_cast<size_t>(bytes.size()) &&
                         std::fflush(stdout) == 0;
    if (!written) {
        std::fprintf(stderr, "tarvw-check: cannot write to standard output: %s\n", std::strerror(errno));
        std::exit(ended(EXIT_FAILURE));
    }
    std::exit(ended(EXIT_SUCCESS));
}

// Qt's own options, which the QApplication takes out of the arguments; the
// tool's parser never sees them. takesValue: the next argument is theirs,
// unless given as -option=value.
struct QtOption {
    const char* name = nullptr;
    bool takesValue = false;
    const char* help = nullptr;
    bool equalsForm = false; // Qt also reads -name=value
};
constexpr QtOption qtOptions[] = {
    {"platform", true, "The platform plugin: xcb, wayland or offscreen, with its options after a colon."},
    {"platformpluginpath", true, "Where to look for platform plugins."},
    {"platformtheme", true, "The platform theme."},
    {"plugin", true, "An extra plugin to load, such as an input device's."},
    {"qwindowgeometry", true, "The window's size and place, as WIDTHxHEIGHT+X+Y."},
    {"geometry", true, "The same as -qwindowgeometry, on X."},
    {"qwindowicon", true, "The window's icon, from this file."},
    {"icon", true, "The same as -qwindowicon, on X."},
    {"qwindowtitle", true, "The window's title."},
    {"title", true, "The same as -qwindowtitle, on X."},
    {"reverse", false, "Lays the window out from right to left."},
    {"session", true, "Restores this session of the session manager."},
    {"style", true, "The widget style, such as Fusion.", true},
    {"stylesheet", true, "A Qt style sheet, from this file.", true},
    {"widgetcount", false, "Says at the end how many widgets were made."},
    {"display", true, "On X: the X display, instead of DISPLAY."},
    {"name", true, "On X: the name the window's resources are read under."},
    {"visual", true, "On X: the visual, TrueColor for one."},
    {"nograb", false, "On X: never grab the mouse or the keyboard."},
    {"dograb", false, "On X: grab, even under a debugger."},
    {"sync", false, "On X: talk to the X server synchronously, for debugging."},
    {"qmljsdebugger", true, "The QML debugger's port and options, as -qmljsdebugger=VALUE.", true},
};

// The Qt option arg is, if it is one: "-style", "--style" or, where Qt reads
// it so, "-style=x".
const QtOption* qtOption(const char* arg, bool& valueAttached)
{
    if (arg[0] != '-')
        return nullptr;
    const char* name = arg[1] == '-' ? arg + 2 : arg + 1;
    const char* equals = std::strchr(name, '=');
    const size_t length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
    for (const QtOption& option : qtOptions)
        if (std::strlen(option.name) == length && std::strncmp(option.name, name, length) == 0) {
            // "-platform=x" Qt would not take, so neither does the tool.
            if (equals && !option.equalsForm)
                return nullptr;
            valueAttached = equals != nullptr;
            return &option;
        }
    return nullptr;
}

QString qtOptionsHelp()
{
    QString text = u"\nQt's options, for the window (-name or --name):\n"_s;
    for (const QtOption& option : qtOptions) {
        QString left = u"  -"_s + QString::fromLatin1(option.name) + (option.takesValue ? u" <value>"_s : QString());
        text += left.leftJustified(30) + u" "_s + QString::fromLatin1(option.help) + u"\n"_s;
    }
    return text;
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
    // Named for --help only: with it, the watcher runs tarvw-probe instead
    // of this program.
    const QCommandLineOption probeOption(u"probe"_s, u"Check the library without a window, print a report and exit: "_s
                                               u"0 passed, 1 failed, 2 usage error, 3 a call hung; runs "_s
                                               u"tarvw-probe with the other arguments. Its options are below."_s);
    parser.addOptions({trace, traceFormat, probeOption});
    QCommandLineOption crashReport(QString::fromLatin1(crashReportOption), {}, u"report"_s);
    crashReport.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(crashReport);
    // Not process(): it ends a usage error with status 1, which the probe
    // gives a library that failed.
    // Qt's options are the QApplication's to take; the tool's are the rest.
    QStringList own;
    bool platformGiven = false;
    for (int i = 0; i < argc; ++i) {
        bool valueAttached = false;
        const QtOption* qt = i == 0 ? nullptr : qtOption(argv[i], valueAttached);
        if (!qt) {
            own << QString::fromLocal8Bit(argv[i]);
            continue;
        }
        platformGiven = platformGiven || std::strcmp(qt->name, "platform") == 0;
        if (qt->takesValue && !valueAttached && ++i >= argc)
            usageError(u"Missing value after '"_s + QString::fromLocal8Bit(argv[i - 1]) + u"'."_s);
    }
    if (const std::string option = probe::probeOnlyOption(std::vector<std::string>(argv + 1, argv + argc));
        !option.empty())
        usageError(QString::fromStdString(option) + u" needs --probe"_s);
    // "-platform=x" is then one unknown option, not eighteen letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(own))
        usageError(parser.errorText() + u"\nTry 'tarvw-check --help' for the options."_s);
    const QString probeHelp = u"\nWith --probe (tarvw-check --probe --help for the whole of it):\n"_s +
                              QString::fromStdString(probe::probeOptionsHelp());
    if (parser.isSet(u"help-all"_s))
        answer(parser.helpText() + probeHelp + qtOptionsHelp());
    if (parser.isSet(u"help"_s))
        answer(parser.helpText() + probeHelp);
    if (parser.isSet(u"version"_s))
        answer(QCoreApplication::applicationName() + u" "_s + QCoreApplication::applicationVersion() + u"\n"_s);
    if (!parser.positionalArguments().isEmpty())
        usageError(u"unexpected argument '"_s + parser.positionalArguments().constFirst() +
                   u"'\nTry 'tarvw-check --help' for the options."_s);
    // This program started by hand, not through tarvw-check.
    if (parser.isSet(probeOption))
        usageError(u"--probe is tarvw-check's: run tarvw-check --probe, or tarvw-probe"_s);
    Options options;
    options.platformGiven = platformGiven;
    if (parser.isSet(crashReport)) {
        options.crashReport = parser.value(crashReport);
        return options;
    }
    // An empty path would quietly mean the usual search by name.
    if (parser.isSet(library) && parser.value(library).isEmpty())
        usageError(u"--library needs the path of a library, not an empty one"_s);
    if (parser.isSet(library))
        options.library = SpeechEngine::asPath(pathValue(argc, argv, "library", parser.value(library)));
    if (parser.isSet(trace))
        options.trace = pathValue(argc, argv, "trace", parser.value(trace));
    if (parser.isSet(traceFormat)) {
        if (!parser.isSet(trace))
            usageError(u"--trace-format needs --trace"_s);
        const QString format = parser.value(traceFormat);
        if (format != u"text"_s && format != u"json"_s)
            usageError(u"--trace-format must be text or json, not '"_s + format + u"'"_s);
        options.traceFormat = format == u"json"_s ? CallTrace::Format::json : CallTrace::Format::text;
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
bool openDisplay(std::optional<QApplication>& app, int& argc, char* argv[], bool platformGiven = false)
{
    const bool askedForX = !platformGiven && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") &&
                           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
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

// The file the user named, as an absolute path: what the library's own
// code does to the current folder (a constructor's chdir()) changes neither
// which file is loaded nor the name the tool gives it.
std::string absoluteLibraryPath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    // Without "..", whose meaning depends on the symbolic links on the way,
    // dropping the "." parts names the same file more plainly.
    for (const auto& part : absolute)
        if (part == "..")
            return absolute.string();
    return absolute.lexically_normal().string();
}

int runWindow(const Options& options, std::FILE* traceFile, int& argc, char* argv[])
{
    std::optional<QApplication> application;
    if (!openDisplay(application, argc, argv, options.platformGiven))
        return EXIT_FAILURE;
    QApplication& app = *application;
    // Ties the window to its desktop entry, and so to the menu's icon.
    QGuiApplication::setDesktopFileName(u"tarvw-check"_s);
    TerminationSignals termination(&app);
    installCrashReport();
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
            showHandlersTakenBox(text, window);
        });
    });
    const std::string library =
        options.library ? absoluteLibraryPath(*options.library) : std::string(SpeechEngine::libraryName);
    watcher::setLibrary(library.c_str());
    // A library may bring dozens of its own dependencies to map and link,
    // and the window's first text reads the whole font configuration: the
    // two at once, on two cores, before the window needs either.
    // The window turns every text into code page 932 (and the trace back),
    // through modules the C library loads at their first use: a load waits
    // for the dynamic linker's lock, which a library loading more of its
    // parts on a thread of its own holds for as long as a busy machine
    // makes that take, and the first press would freeze the window
    // meanwhile. So they are loaded before the library is, and kept for
    // good: letting go of them may unload one, a wait for the same lock
    // on the way out.
    code_page_932::ModulesKept* convertersKept = nullptr;
    // Qt too loads plugins when they are first wanted, for the same wait:
    // its image plugins the first time anything asks which image formats
    // there are, as a paste does, an icon engine for a theme's icon.
    // Loading them here cost a tenth of the start-up; the window needs
    // none of them (the icon is read by Qt's own decoder, a paste takes
    // text), so once the style, the last one the window needs, is made, Qt
    // is given no folder to look for more in.
    QApplication::style();
    QCoreApplication::setLibraryPaths({});
    std::future<bool> loading = std::async(std::launch::async, [&engine, &library, &convertersKept] {
        convertersKept = new code_page_932::ModulesKept; // NOLINT(cppcoreguidelines-owning-memory): kept to the end
        // Its constructors run in here: a crash in one is the loading's.
        call_in_flight::begin(call_in_flight::loadingEntry, nullptr, 0, -1);
        const bool loaded = engine.load(library);
        call_in_flight::end();
        return loaded;
    });
    QFontDatabase::families();
    if (!loading.get())
        return failedToLoad(engine);
    watcher::setLibrary(engine.path().c_str());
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

} // namespace

int main(int argc, char* argv[])
{
    watcher::attach(argc, argv);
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

    if (!haveDisplay() && !options.platformGiven) {
        std::fputs("tarvw-check: no display to open the window on (DISPLAY is not set)\n", stderr);
        return ended(EXIT_FAILURE);
    }
    std::FILE* traceFile = nullptr;
    if (options.trace) {
        std::string reason;
        traceFile = CallTrace::openFile(*options.trace, reason);
        if (!traceFile) {
            std::fprintf(stderr, "tarvw-check: cannot write the trace to %s: %s\n", options.trace->c_str(),
                         reason.c_str());
            return ended(EXIT_FAILURE);
        }
    }
    const int status = ended(runWindow(options, traceFile, argc, argv));
    // The window is gone and the library closed: nothing is left to do but
    // end. exit() would run the library's destructors while threads of its
    // own may still run its code, and its first step takes the dynamic
    // linker's lock, which a thread of the library's still loading its
    // parts holds for as long as a busy machine makes that take: seconds,
    // with the window already gone. Every line written is flushed here.
    std::fflush(nullptr);
    _exit(status);
}
