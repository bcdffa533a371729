// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "listen.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace probe {

// Samples as a recorder hands them over, each read stamped when it came
// back: the samples before the last one in a read were heard earlier, one
// sample period each. Filled by a recorder's thread, read by the probe's.
class HeardTimeline {
public:
    explicit HeardTimeline(int rate) : rate_(rate) {}
    void append(const int16_t* samples, size_t count, int64_t readNs);
    Heard since(int64_t fromNs);
    int64_t upTo();
    size_t size();
    int rate() const { return rate_; }

private:
    int64_t timeOf(size_t i) const;

    const int rate_;
    std::mutex mutex_;
    std::vector<int16_t> samples_;
    std::vector<std::pair<size_t, int64_t>> ends_; // (samples so far, read returned at)
};

} // namespace probe
