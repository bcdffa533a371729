// SPDX-License-Identifier: GPL-3.0-or-later
#include "arguments.h"

// Apart from the rest of the probe, and needing none of it: the watcher,
// which runs tarvw-probe for tarvw-check --probe, and the window's --help
// link this alone.
namespace probe {

namespace {

// The options, for the probe's usage and for the window's --help, which
// names them as the options that come with --probe.
constexpr char optionsHelp[] =
#ifdef _WIN32
    "  --library <path>     Load exactly this DLL instead of tarvw.dll from the program's folder or the system's.\n"
#else
    "  --library <path>     Load exactly this file instead of libtarvw.so as the window finds it.\n"
#endif
    "  --character <0|1>    The character that speaks (0).\n"
    "  --json               Print the report as one JSON object.\n"
    "  --timeout <seconds>  Seconds a call may take before it counts as hung (10).\n"
    "  --trace <file>       Write every call into the library to the file (- for stderr).\n"
    "  --trace-format <format>  text (the default) or json (JSON Lines).\n"
#ifdef _WIN32
    "  --listen <mode>      Where to hear the library: desktop (the default output, by loopback; the default),\n"
    "                       device (the default capture device), device:NAME (a capture device by name or id)\n"
    "                       or off.\n"
#else
    "  --listen <mode>      Where to hear the library: own (a sound server of the probe's own, the default),\n"
    "                       desktop (the desktop's default sink), device (the default source), device:NAME\n"
    "                       (a source by name) or off.\n"
#endif
    "  --strict             A warning fails the probe (status 1).\n"
    "  --require-listening  Where nothing can listen to the library, the listening checks fail.\n"
    "  --only <ids>         Run only these checks (ids or globs such as listen.*, comma-separated).\n"
    "  --skip <ids>         Skip these checks (ids or globs, comma-separated); shown as skipped.\n"
    "  --repeat <times>     The listening checks that many times: the verdict by majority, each measure the median.\n"
    "  --junit <file>       Also write the report as JUnit XML to the file.\n"
    "  --list               List every check, what it needs and what it checks.\n"
    "  --list-devices       List the devices --listen device can record, the default marked with *.\n";

// The window's own options; every other one is the probe's alone.
bool windowOption(std::string_view name)
{
    return name == "--library" || name == "--trace" || name == "--trace-format" || name == "--help" ||
           name == "-h" || name == "--version" || name == "-v" || name == "--probe";
}

std::string_view optionName(std::string_view arg)
{
    return arg.starts_with("--") ? arg.substr(0, arg.find('=')) : arg;
}

} // namespace

// The options that take the next argument as their value, unless given as
// --name=value.
bool takesValue(std::string_view name)
{
    return name == "--library" || name == "--character" || name == "--timeout" || name == "--trace" ||
           name == "--trace-format" || name == "--listen" || name == "--only" || name == "--skip" ||
           name == "--junit" || name == "--repeat";
}

std::optional<std::vector<std::string>> probeArguments(const std::vector<std::string>& args)
{
    std::vector<std::string> rest;
    bool probe = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--probe") {
            probe = true;
            continue;
        }
        rest.push_back(args[i]);
        // "--trace --probe" names a file "--probe".
        if (takesValue(args[i]) && i + 1 < args.size())
            rest.push_back(args[++i]);
    }
    if (!probe)
        return std::nullopt;
    return rest;
}

std::string probeOnlyOption(const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view name = optionName(args[i]);
        if (!windowOption(name) && (takesValue(name) || name == "--json" || name == "--strict" ||
                                    name == "--require-listening" || name == "--list" ||
                                    name == "--list-devices"))
            return std::string(name);
        if (takesValue(args[i]))
            ++i;
    }
    return {};
}

std::string probeOptionsHelp()
{
    return optionsHelp;
}


} // namespace probe
