// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace probe {

// The lines of a pipe read in pieces, on either end of the child's channel
// and on either platform: what came after the last line end waits for the
// next piece.
class LineBuffer {
public:
    void add(std::string_view bytes) { pending_ += bytes; }
    bool hasLine() const { return pending_.find('\n') != std::string::npos; }
    // The next whole line without its end, if one has come.
    bool take(std::string& line)
    {
        const size_t end = pending_.find('\n');
        if (end == std::string::npos)
            return false;
        line.assign(pending_, 0, end);
        pending_.erase(0, end + 1);
        return true;
    }

private:
    std::string pending_;
};

} // namespace probe
