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

} // namespace probe
