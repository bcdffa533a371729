// SPDX-License-Identifier: GPL-3.0-or-later
// tarvw-probe.exe: the probe as a Windows console program, so that cmd.exe,
// PowerShell and CI jobs wait for it and see its exit status.
#include "call_trace.h"
#include "probe.h"
#include "utf16_win32.h"
#include "version.h"

#include <windows.h>

#include <shellapi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char usage[] =
    "Usage: tarvw-probe [--library PATH] [--character 0|1] [--json] [--timeout S]\n"
    "                   [--trace FILE [--trace-format text|json]] [--listen own|desktop|off]\n"
    "                   [--strict] [--require-listening] [--only IDS] [--skip IDS] [--list]\n"
    "Checks a TARVW speech-synthesis library without a window: runs it in a process of its own through a fixed\n"
    "script of calls and prints one row per check.\n\n"
    "  --library PATH       Load exactly this DLL instead of tarvw.dll from the program's folder or the system's.\n"
    "  --character 0|1      The character that speaks (0).\n"
    "  --json               Print the report as one JSON object.\n"
    "  --timeout S          Seconds a call may take before it counts as hung (10).\n"
    "  --trace FILE         Write every call into the library to FILE (- for stderr).\n"
    "  --trace-format F     text (the default) or json (JSON Lines).\n"
    "  --listen MODE        Listening is not available on Windows yet: its rows are warnings, or with off, info.\n"
    "  --strict             A warning fails the probe (status 1).\n"
    "  --require-listening  Where nothing can listen to the library, the listening checks fail.\n"
    "  --only IDS           Run only these checks (ids or globs such as listen.*, comma-separated).\n"
    "  --skip IDS           Skip these checks (ids or globs, comma-separated); shown as skipped.\n"
    "  --list               List every check, what it needs and what it checks.\n"
    "  --junit FILE         Also write the report as JUnit XML to FILE.\n"
    "  --help               Show this text.\n"
    "  --version            Show the version.\n\n"
    "Exit status: 0 passed, 1 a check failed or the library crashed or ended the process, 2 usage error,\n"
    "3 a call hung.\n";


[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "tarvw-probe: %s\n\n%s", message.c_str(), usage);
    std::exit(probe_exit::usage);
}

struct Options {
    ProbeOptions probe;
    std::optional<std::string> trace;
    bool list = false;
};

Options parse(const std::vector<std::string>& args)
{
    Options options;
    bool traceFormatSet = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const auto takeValue = [&]() -> std::string {
            if (value)
                return *value;
            if (i + 1 >= args.size())
                usageError(name + " needs a value");
            return args[++i];
        };
        if (name == "--help" || name == "-h" || name == "/?") {
            std::fputs(usage, stdout);
            std::exit(EXIT_SUCCESS);
        } else if (name == "--version" || name == "-v") {
            std::printf("tarvw-probe %s\n", TARVW_CHECK_VERSION);
            std::exit(EXIT_SUCCESS);
        } else if (name == "--library") {
            options.probe.library = takeValue();
        } else if (name == "--json" && !value) {
            options.probe.json = true;
        } else if (name == "--strict" && !value) {
            options.probe.strict = true;
        } else if (name == "--require-listening" && !value) {
            options.probe.requireListening = true;
        } else if (name == "--only" || name == "--skip") {
            std::vector<std::string>& ids = name == "--only" ? options.probe.only : options.probe.skip;
            const std::string text = takeValue();
            for (size_t at = 0;;) {
                const size_t comma = text.find(',', at);
                ids.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
                if (comma == std::string::npos)
                    break;
                at = comma + 1;
            }
        } else if (name == "--junit") {
            options.probe.junitPath = takeValue();
        } else if (name == "--list" && !value) {
            options.list = true;
        } else if (name == "--character") {
            const std::string character = takeValue();
            if (character != "0" && character != "1")
                usageError("--character must be 0 or 1, not '" + character + "'");
            options.probe.character = character[0] - '0';
        } else if (name == "--timeout") {
            const std::string text = takeValue();
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(seconds >= 0.001 && seconds <= 86400))
                usageError("--timeout must be a number of seconds from 0.001 to 86400, not '" + text + "'");
            options.probe.timeout = std::chrono::milliseconds(std::llround(seconds * 1000));
        } else if (name == "--trace") {
            options.trace = takeValue();
        } else if (name == "--trace-format") {
            const std::string format = takeValue();
            if (format != "text" && format != "json")
                usageError("--trace-format must be text or json, not '" + format + "'");
            options.probe.traceFormat = format == "json" ? CallTrace::Format::json : CallTrace::Format::text;
            traceFormatSet = true;
        } else if (name == "--listen") {
            const std::string mode = takeValue();
            if (mode != "own" && mode != "desktop" && mode != "off")
                usageError("--listen must be own, desktop or off, not '" + mode + "'");
            options.probe.listen = mode == "off" ? ListenMode::off : mode == "desktop" ? ListenMode::desktop
                                                                                      : ListenMode::own;
        } else {
            usageError("unknown argument '" + args[i] + "'");
        }
    }
    if (traceFormatSet && !options.trace)
        usageError("--trace-format needs --trace");
    if (const std::string error = probeSelectionError(options.probe); !error.empty())
        usageError(error);
    return options;
}

} // namespace

int wmain()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(text_encoding::toUtf8(arguments[i]));
    LocalFree(arguments);

    // The probe's own child, which holds the library.
    if (!args.empty() && args.front() == "--probe-child")
        return probe::runProbeChild(std::vector<std::string>(args.begin() + 1, args.end()));

    Options options = parse(args);
    if (options.list) {
        const std::string list = probeCheckList();
        return std::fputs(list.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? probe_exit::failed : EXIT_SUCCESS;
    }
    // Text as it is, UTF-8, whatever the console's code page: no CR added.
    SetConsoleOutputCP(CP_UTF8);
    std::FILE* traceFile = nullptr;
    if (options.trace) {
        std::string reason;
        traceFile = CallTrace::openFile(*options.trace, reason);
        if (!traceFile) {
            std::fprintf(stderr, "tarvw-probe: cannot write the trace to %s: %s\n", options.trace->c_str(),
                         reason.c_str());
            return probe_exit::usage;
        }
    }
    ProbeOptions& probe = options.probe;
    if (!probe.junitPath.empty()) {
        std::string reason;
        probe.junitFile = openProbeFile(probe.junitPath, reason);
        if (!probe.junitFile) {
            std::fprintf(stderr, "tarvw-probe: cannot write the JUnit report to %s: %s\n", probe.junitPath.c_str(),
                         reason.c_str());
            CallTrace::close(traceFile);
            return probe_exit::usage;
        }
    }
    probe.traceFile = traceFile;
    probe.tracePath = options.trace.value_or(std::string());
    probe.version = TARVW_CHECK_VERSION;
    probe.program = "tarvw-probe";
    int status = runProbe(probe, stdout);
    CallTrace::close(traceFile);
    if (probe.junitFile && std::fclose(probe.junitFile) != 0 && status == probe_exit::passed)
        status = probe_exit::failed;
    return status;
}
