// SPDX-License-Identifier: GPL-3.0-or-later
#include "child_process.h"

namespace probe {

void ChildProcess::keepOutput(std::string_view bytes)
{
    outputBytes_ += bytes.size();
    if (bytes.size() >= outputKept) {
        output_.assign(bytes.substr(bytes.size() - outputKept));
        return;
    }
    output_ += bytes;
    if (output_.size() > outputKept)
        output_.erase(0, output_.size() - outputKept);
}

void ChildProcess::keepForeign(std::string_view line)
{
    // A few, each cut short: a library flooding the channel must not flood the report.
    constexpr size_t kept = 5;
    constexpr size_t longest = 120;
    ++foreignCount_;
    if (foreign_.size() < kept) {
        std::string shown(line.substr(0, longest));
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        foreign_.push_back(std::move(shown));
    }
}

} // namespace probe
