// SPDX-License-Identifier: GPL-3.0-or-later
// tarvw-probe: the probe as a program of its own, with no toolkit linked,
// for a library's CI; the same command line as tarvw-probe.exe.
#include "command_line.h"
#include "version.h"

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    // A report or trace whose reader has gone is a write that fails,
    // reported as such, not a signal that ends the probe.
    std::signal(SIGPIPE, SIG_IGN);
    // Run as tarvw-check --probe (the watcher execs this program with that
    // name), it speaks as tarvw-check, as its user typed.
    const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    const std::string name = argc > 0 ? (slash ? slash + 1 : argv[0]) : "";
    const std::string program = name == "tarvw-check" ? name : std::string(probe::probeProgram);
    return probe::runProbeProgram(std::vector<std::string>(argv + 1, argv + argc), TARVW_CHECK_VERSION, program);
}
