// SPDX-License-Identifier: GPL-3.0-or-later
// tarvw-probe: the probe as a program of its own, with no toolkit linked,
// for a library's CI; the same command line as tarvw-probe.exe.
#include "command_line.h"
#include "version.h"

#include <csignal>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    // A report or trace whose reader has gone is a write that fails,
    // reported as such, not a signal that ends the probe.
    std::signal(SIGPIPE, SIG_IGN);
    return probe::runProbeProgram(std::vector<std::string>(argv + 1, argv + argc), TARVW_CHECK_VERSION);
}
