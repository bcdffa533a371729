// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace probe {

// A program's arguments and environment as execve wants them, made before
// fork: between fork and exec nothing may allocate.
class ExecLine {
public:
    // environment: set in this process's own, replacing what is there.
    ExecLine(std::vector<std::string> arguments, const std::vector<std::pair<std::string, std::string>>& environment);
    ExecLine(const ExecLine&) = delete;
    ExecLine& operator=(const ExecLine&) = delete;
    char* const* argv() { return argv_.data(); }
    char* const* envp() { return envp_.data(); }

private:
    std::vector<std::string> arguments_, environment_;
    std::vector<char*> argv_, envp_;
};

} // namespace probe
