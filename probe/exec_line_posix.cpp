// SPDX-License-Identifier: GPL-3.0-or-later
#include "exec_line_posix.h"

#include <algorithm>
#include <string_view>

// The process's own environment, walked by the constructor as the base that the given variables
// are laid over.
extern char** environ;

namespace probe {

namespace {

// Pointers into each string's buffer, ended by a null as execve needs. They stay valid only while
// the strings are neither changed nor moved, which is why ExecLine keeps the strings and the
// pointers together and cannot be copied.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (std::string& text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ExecLine::ExecLine(std::vector<std::string> arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment)
    : arguments_(std::move(arguments))
{
    // An inherited variable whose name the caller sets is dropped here and added back below with
    // the new value, so no name appears twice. An entry without '=' is taken whole as its name.
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry(*variable);
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool replaced =
            std::any_of(environment.begin(), environment.end(), [&](const auto& set) { return set.first == name; });
        if (!replaced)
            environment_.emplace_back(entry);
    }
    for (const auto& [name, value] : environment) {
        std::string entry = name;
        entry += '=';
        entry += value;
        environment_.push_back(std::move(entry));
    }
    // Built last, once both string vectors are complete: a vector that grew afterwards could move
    // its strings and leave these pointers dangling.
    argv_ = pointers(arguments_);
    envp_ = pointers(environment_);
}

} // namespace probe
