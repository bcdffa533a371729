// SPDX-License-Identifier: GPL-3.0-or-later
#include "glide.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double realign = 0.001;
constexpr int rateEvery = 16;
}

void Glide::start(int sampleRate, std::vector<double> wordPitches)
{
    pitches_ = std::move(wordPitches);
    announced_ = 0;
    lost_ = false;
    width_ = sampleRate * widthMs / 1000;
    lastWord_ = 0;
    steps_.clear();
    behind_ = 0;
    input_.clear();
    inputBase_ = 0;
    received_ = 0;
    x_ = 0;
    rate_ = 0;
    untilRate_ = 0;
}

void Glide::word(int64_t sample)
{
    const size_t index = announced_++;
    const auto at = static_cast<double>(sample);
    const double previous = lastWord_;
    lastWord_ = at;
    if (index >= pitches_.size())
        lost_ = true;
    if (lost_ || index == 0)
        return;
    const double size = pitches_[index] - pitches_[index - 1];
    // A step behind the reading position stays a step (the hold-back
    // keeps that from happening).
    if (size != 0 && at >= previous && at >= x_)
        steps_.push_back({at, size, width_});
}

double Glide::shiftAt(double x) const
{
    double shift = 0;
    for (size_t i = behind_; i < steps_.size() && steps_[i].at <= x; ++i) {
        const Step& s = steps_[i];
        const double u = (x - s.at) / s.width;
        if (u >= 0 && u < 1)
            shift += s.size * (u - 1);
    }
    return shift;
}

float Glide::sample(int64_t index) const
{
    if (index < inputBase_ || index >= received_)
        return 0;
    return input_[static_cast<size_t>(index - inputBase_)];
}

void Glide::produce(double limit, std::vector<int16_t>& out)
{
    while (x_ < limit) {
        while (behind_ < steps_.size() && steps_[behind_].at + steps_[behind_].width <= x_)
            ++behind_;
        const double whole = std::floor(x_);
        const auto i = static_cast<int64_t>(whole);
        const auto t = static_cast<float>(x_ - whole);
        if (t == 0 && (behind_ == steps_.size() || steps_[behind_].at > x_)) {
            // On the sample grid and before the next step: copied as it is.
            const double end = std::min(limit, behind_ < steps_.size() ? steps_[behind_].at : limit);
            const int64_t last = std::max(static_cast<int64_t>(std::ceil(end)), i + 1);
            const int64_t held = std::clamp(last, i, received_);
            out.insert(out.end(), input_.begin() + (i - inputBase_), input_.begin() + (held - inputBase_));
            out.resize(out.size() + static_cast<size_t>(last - held), 0);
            x_ = static_cast<double>(last);
            untilRate_ = 0;
            continue;
        }
        // The rate is set anew every few samples: the pitch moves by a
        // hundredth of a semitone or so in between.
        if (untilRate_ == 0) {
            const double shift = shiftAt(x_);
            rate_ = shift != 0 ? std::exp2(shift / 12) : 0;
            untilRate_ = rateEvery;
        }
        --untilRate_;
        // Catmull-Rom through the four samples around x.
        const float a = sample(i - 1), b = sample(i), c = sample(i + 1), d = sample(i + 2);
        const float value = b + 0.5f * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
        out.push_back(static_cast<int16_t>(std::lround(std::clamp(value, -32768.0f, 32767.0f))));
        if (rate_ != 0) {
            x_ += rate_;
        } else {
            // After a glide, back onto the sample grid, under a fiftieth of
            // a semitone sharp, so that the rest is copied again.
            const double toGrid = whole + 1 - x_;
            x_ = toGrid <= realign ? whole + 2 : x_ + 1 + realign;
            untilRate_ = 0;
        }
    }
    // What no later output sample reads is let go, now and then.
    const int64_t needed = static_cast<int64_t>(std::floor(x_)) - 1;
    if (needed - inputBase_ > 1 << 14) {
        input_.erase(input_.begin(), input_.begin() + (needed - inputBase_));
        inputBase_ = needed;
    }
}

void Glide::take(const int16_t* samples, size_t count, std::vector<int16_t>& out)
{
    input_.insert(input_.end(), samples, samples + count);
    received_ += static_cast<int64_t>(count);
    // A word not announced yet starts in a later buffer, and its glide
    // only after its start: all but the two samples interpolation reads
    // ahead are ready.
    produce(static_cast<double>(received_) - 2, out);
}

void Glide::finish(std::vector<int16_t>& out) { produce(static_cast<double>(received_), out); }
