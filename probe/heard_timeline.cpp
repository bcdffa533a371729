// SPDX-License-Identifier: GPL-3.0-or-later
#include "heard_timeline.h"

#include <algorithm>
#include <iterator>

namespace probe {

// Each read adds its samples to the end, and ends_ records the running total with the time the
// read returned. Both vectors only grow, and ends_ stays sorted by count. Skipping an empty read
// keeps each entry's count above the one before it, which timeOf's search relies on.
void HeardTimeline::append(const int16_t* samples, size_t count, int64_t readNs)
{
    if (count == 0)
        return;
    const std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), samples, samples + count);
    ends_.emplace_back(samples_.size(), readNs);
}

Heard HeardTimeline::since(int64_t fromNs)
{
    const std::lock_guard lock(mutex_);
    Heard heard;
    heard.rate = rate_;
    if (ends_.empty())
        return heard;
    // The first read that came back after fromNs holds the first sample.
    const auto chunk = std::upper_bound(ends_.begin(), ends_.end(), fromNs,
                                        [](int64_t t, const auto& e) { return t < e.second; });
    if (chunk == ends_.end())
        return heard;
    // The scan starts at the read's first sample, which is the end count of the read before it.
    // Samples early in that read may date from before fromNs, so they are stepped over one at a
    // time.
    size_t first = chunk == ends_.begin() ? 0 : std::prev(chunk)->first;
    while (first < samples_.size() && timeOf(first) < fromNs)
        ++first;
    if (first >= samples_.size())
        return heard;
    heard.startNs = timeOf(first);
    heard.samples.assign(samples_.begin() + static_cast<long>(first), samples_.end());
    return heard;
}

int64_t HeardTimeline::upTo()
{
    const std::lock_guard lock(mutex_);
    return ends_.empty() ? 0 : ends_.back().second;
}

size_t HeardTimeline::size()
{
    const std::lock_guard lock(mutex_);
    return samples_.size();
}

int64_t HeardTimeline::timeOf(size_t i) const
{
    // Called with mutex_ held, from since. lower_bound on i + 1 finds the first read whose running
    // count exceeds i, which is the read that holds sample i. i must be below samples_.size().
    const auto chunk = std::lower_bound(ends_.begin(), ends_.end(), i + 1,
                                        [](const auto& e, size_t v) { return e.first < v; });
    // Counted back from the read's last sample, one period each. At 22050 Hz, with a read ending
    // at count 1000 and returned at T, sample 997 lies two periods back: T − 2·10⁹/22050 = T −
    // 90702 ns, with integer division.
    return chunk->second - static_cast<int64_t>(chunk->first - 1 - i) * 1'000'000'000 / rate_;
}

} // namespace probe
