// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"

#include "arguments.h"

#include "call_trace.h"
#include "listen.h"
#include "speech_engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace probe {

namespace {

// Shared tail of the usage text, so the --help output and the text printed after a usage error
// list the same statuses.
constexpr char exitStatuses[] =
    "Exit status: 0 passed, 1 a check failed or the library crashed or ended the process, 2 usage error,\n"
    "3 a call hung, 128 and the signal's number when interrupted (130 for Ctrl+C).\n";

// "tarvw-probe" or "tarvw-check --probe", and its options aligned after it.
std::string usage(const std::string& command)
{
    // Continuation lines start under the first option: "Usage: " is 7 characters, plus the command
    // and one space. For "tarvw-probe" that is 7 + 11 + 1 = 19 spaces; for "tarvw-check --probe"
    // it is 27.
    const std::string indent(std::string("Usage: ").size() + command.size() + 1, ' ');
    return "Usage: " + command + " [--library PATH] [--character 0|1] [--json] [--timeout S]\n" + indent +
           "[--trace FILE [--trace-format text|json]] [--listen MODE]\n" + indent +
           "[--strict] [--require-listening] [--only IDS] [--skip IDS] [--repeat N] [--junit FILE]\n" + indent +
           "[--list] [--list-devices]\n"
           "Checks a TARVW speech-synthesis library without a window: runs it in a process of its own through a "
           "fixed\n"
           "script of calls and prints one row per check.\n\n" +
           probeOptionsHelp() +
           "  --help               Show this text.\n"
           "  --version            Show the version.\n\n" +
           exitStatuses;
}

// Everything parse gathers. probe is handed on to runProbe. The other fields are answered or
// opened by runProbeProgram before any run. trace stays a path here because the file is opened
// only after parsing succeeded and no help, version or list answer was asked for.
struct CommandLine {
    ProbeOptions probe;
    std::optional<std::string> trace;
    bool list = false;
    bool listDevices = false;
    bool help = false;
    bool version = false;
};

// nullopt and the reason on a usage error.
std::optional<CommandLine> parse(const std::vector<std::string>& args, std::string& error)
{
    CommandLine options;
    bool traceFormatSet = false;
    const auto fail = [&](const std::string& message) {
        error = message;
        return std::optional<CommandLine>();
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only an argument starting with "--" is split at its first '=', so "--timeout=2.5" gives
        // name "--timeout" and value "2.5". A flag given a value, such as "--json=1", matches no
        // branch below and is reported as an unknown argument.
        if (const size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        // A value-taking option without '=' consumes the next argument as its value, even one that
        // begins with "--". The branches that read *value rely on it being set here or by the
        // split above.
        const bool takes = takesValue(name);
        if (takes && !value) {
            if (i + 1 >= args.size())
                return fail(name + " needs a value");
            value = args[++i];
        }
        if (name == "--help" || name == "-h" || name == "/?") {
            options.help = true;
        } else if (name == "--version" || name == "-v") {
            options.version = true;
        } else if (name == "--library") {
            // An empty path would quietly mean the usual search by name.
            if (value->empty())
                return fail("--library needs the path of a library, not an empty one");
            // A bare name is a file here, not a name for the system to search.
            options.probe.library = SpeechEngine::asPath(*value);
        } else if (name == "--json" && !value) {
            options.probe.json = true;
        } else if (name == "--strict" && !value) {
            options.probe.strict = true;
        } else if (name == "--require-listening" && !value) {
            options.probe.requireListening = true;
        } else if (name == "--list" && !value) {
            options.list = true;
        } else if (name == "--list-devices" && !value) {
            options.listDevices = true;
        } else if (name == "--character") {
            if (*value != "0" && *value != "1")
                return fail("--character must be 0 or 1, not '" + *value + "'");
            // The value is already known to be "0" or "1", so subtracting '0' gives 0 or 1.
            options.probe.character = (*value)[0] - '0';
        } else if (name == "--timeout") {
            char* end = nullptr;
            const double seconds = std::strtod(value->c_str(), &end);
            // The negated range test also rejects a NaN that strtod accepts. An empty value parses
            // as 0 and is rejected by the range. Worked example: "0.0015" passes and llround(1.5)
            // gives 2 ms; "2.5" gives 2500 ms.
            if (value->empty() || *end != '\0' || !(seconds >= 0.001 && seconds <= 86400))
                return fail("--timeout must be a number of seconds from 0.001 to 86400, not '" + *value + "'");
            options.probe.timeout = std::chrono::milliseconds(std::llround(seconds * 1000));
        } else if (name == "--trace") {
            options.trace = *value;
        } else if (name == "--trace-format") {
            if (*value != "text" && *value != "json")
                return fail("--trace-format must be text or json, not '" + *value + "'");
            options.probe.traceFormat = *value == "json" ? CallTrace::Format::json : CallTrace::Format::text;
            traceFormatSet = true;
        } else if (name == "--listen") {
            // "device:" needs at least one character after its 7-character prefix. A bare
            // "device:" falls through to the error below, because it is none of the plain modes.
            if (value->starts_with("device:") && value->size() > 7) {
                options.probe.listen = ListenMode::device;
                options.probe.listenDevice = value->substr(7);
            } else if (*value == "own" || *value == "desktop" || *value == "device" || *value == "off") {
                options.probe.listen = *value == "off"       ? ListenMode::off
                                       : *value == "desktop" ? ListenMode::desktop
                                       : *value == "device"  ? ListenMode::device
                                                             : ListenMode::own;
                // Without this, a later plain --listen would keep the device name of an earlier
                // --listen device:NAME; the last --listen given wins.
                options.probe.listenDevice.clear();
            } else {
                return fail("--listen must be own, desktop, device, device:NAME or off, not '" + *value + "'");
            }
        } else if (name == "--only" || name == "--skip") {
            std::vector<std::string>& ids = name == "--only" ? options.probe.only : options.probe.skip;
            // Splits at every comma and keeps empty pieces: "a,,b" gives "a", "", "b", and an
            // empty value gives one empty id. Repeating --only or --skip appends to the same list.
            for (size_t at = 0;;) {
                const size_t comma = value->find(',', at);
                ids.push_back(value->substr(at, comma == std::string::npos ? std::string::npos : comma - at));
                if (comma == std::string::npos)
                    break;
                at = comma + 1;
            }
        } else if (name == "--repeat") {
            char* end = nullptr;
            const long times = std::strtol(value->c_str(), &end, 10);
            // Base 10 only. A trailing character, as in "3x", leaves end on it and is rejected.
            if (value->empty() || *end != '\0' || times < 1 || times > 100)
                return fail("--repeat must be a whole number from 1 to 100, not '" + *value + "'");
            options.probe.repeat = static_cast<int>(times);
        } else if (name == "--junit") {
            options.probe.junitPath = *value;
        } else {
            return fail("unknown argument '" + args[i] + "'");
        }
    }
    // Checked after the loop, so --trace-format and --trace may come in either order.
    if (traceFormatSet && !options.trace)
        return fail("--trace-format needs --trace");
    if (const std::string selection = probeSelectionError(options.probe); !selection.empty())
        return fail(selection);
    return options;
}

// What is printed for the asking: a text nobody gets is a failure.
int answer(const std::string& text)
{
    // A failed write or flush of stdout, such as on a closed pipe, turns even --help into the
    // failed status.
    return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? probe_exit::failed : EXIT_SUCCESS;
}

} // namespace

// "--probe-child" is honoured only as the first argument and only when running as probeProgram.
// The arguments after it are passed on without parsing.
int runProbeProgram(const std::vector<std::string>& args, const char* version, const std::string& program)
{
    // The probe's own child, which holds the library.
    if (program == probeProgram && !args.empty() && args.front() == "--probe-child")
        return runProbeChild(std::vector<std::string>(args.begin() + 1, args.end()));
    // The name shown in the usage text: the checker's form includes its --probe switch, so the
    // aligned options follow the whole command.
    const std::string command = program == probeProgram ? program : program + " --probe";
    const char* name = program.c_str();
    std::string error;
    std::optional<CommandLine> options = parse(args, error);
    if (!options) {
        // A usage error prints the reason and then the full usage text, both on stderr.
        std::fprintf(stderr, "%s: %s\n\n%s", name, error.c_str(), usage(command).c_str());
        return probe_exit::usage;
    }
    // Precedence when several are given: help, then version, then list, then listDevices. Each
    // returns before any trace or report file is created.
    if (options->help)
        return answer(usage(command));
    if (options->version)
        return answer(program + " " + version + "\n");
    if (options->list)
        return answer(probeCheckList());
    if (options->listDevices) {
        std::string list, why;
        // A failure to enumerate devices is the failed status, not a usage error: the command line
        // itself was valid.
        if (!listCaptureDevices(list, why)) {
            std::fprintf(stderr, "%s: %s\n", name, why.c_str());
            return probe_exit::failed;
        }
        return answer(list.empty() ? "no capture device is enabled\n" : list);
    }
    // A file named on the command line that cannot be written: the library
    // was never judged, so no verdict's status.
    std::FILE* traceFile = nullptr;
    if (options->trace) {
        std::string reason;
        traceFile = CallTrace::openFile(*options->trace, reason);
        if (!traceFile) {
            std::fprintf(stderr, "%s: cannot write the trace to %s: %s\n", name, options->trace->c_str(),
                         reason.c_str());
            return probe_exit::usage;
        }
    }
    ProbeOptions& probe = options->probe;
    if (!probe.junitPath.empty()) {
        std::string reason;
        probe.junitFile = openProbeFile(probe.junitPath, reason);
        if (!probe.junitFile) {
            std::fprintf(stderr, "%s: cannot write the JUnit report to %s: %s\n", name, probe.junitPath.c_str(),
                         reason.c_str());
            // This return skips the close after runProbe, so the trace file already opened is
            // closed here.
            CallTrace::close(traceFile);
            return probe_exit::usage;
        }
    }
    probe.traceFile = traceFile;
    probe.tracePath = options->trace.value_or(std::string());
    probe.version = version;
    probe.program = program;
    // The trace file and path are filled in only now, after both files opened. runProbe writes its
    // rows to stdout.
    int status = runProbe(probe, stdout);
    CallTrace::close(traceFile);
    // Closing the JUnit report flushes it. A close failure turns only a passing status into
    // failed; any other status stands.
    if (probe.junitFile && std::fclose(probe.junitFile) != 0 && status == probe_exit::passed)
        status = probe_exit::failed;
    return status;
}

} // namespace probe
