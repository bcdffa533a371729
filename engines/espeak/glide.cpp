// SPDX-License-Identifier: GPL-3.0-or-later
#include "glide.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
// The voices' pitch, at every setting of the bar, lies between these.
constexpr double lowestHz = 55, highestHz = 450;
// A stretch whose best normalised autocorrelation is under this is not
// voiced: no period to be had there.
constexpr double voicedCorrelation = 0.5;
// How well, against the best, a voice must correlate at half the period
// chosen for the half to be taken, where nothing tells which it is.
constexpr double halfCorrelation = 0.7;
// The longest stretch a glide's periods run on before they come back to
// the original's, when no quiet moment comes first.
constexpr int longestMs = 300;
// How much a period may differ from the one expected where the next peak
// is looked for: espeak-ng's own intonation drifts slowly.
constexpr double peakLatitude = 0.2;
// How much a period may differ from the one before where it is found by
// the likeness of the two: between two periods espeak-ng's pitch moves a
// few per cent at most.
constexpr double markLatitude = 0.08;
// How much a period may be drawn out or cut short, where no glide moves
// the pitch, to come back to the original's periods: 1.5 % is a quarter
// of a semitone, less than the wobble espeak-ng's own voices have.
constexpr double catchUp = 0.015;
// A crossfade's falling half at u in [0, 1): smooth at both ends, and
// with its mirror image adding up to one.
float fadeOut(float u) { return 1 - u * u * (3 - 2 * u); }

// The glide spends much of its time here. The sums are taken in doubles,
// which hold them exactly (each product is under 2^30, and there are a few
// hundred), so that they may be added in any order, several at a time;
// and the loop is also built for AVX2, four doubles to a register where
// x86-64's baseline has two, chosen as the library loads. Exact either
// way, both choose the same lag as integer sums would. Not under a sanitizer: the
// loader runs the chooser, which the sanitizer instruments, before the
// sanitizer's runtime is set up.
#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define TARVW_HOT __attribute__((target_clones("avx2", "default")))
#else
#define TARVW_HOT
#endif

// The lag in [first, last) at which length samples from x are most alike
// to themselves one lag on, by normalised correlation, if over least;
// else -1. e0 is the energy of x's stretch and e1 that of the stretch
// first on; d is where the samples are held as doubles.
TARVW_HOT int64_t mostAlikeLag(const int16_t* x, int64_t length, int64_t first, int64_t last, int64_t e0, int64_t e1,
                               double least, std::vector<double>& d)
{
    d.resize(static_cast<size_t>(last + length));
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = x[i];
    const double* u = d.data();
    int64_t best = -1;
    double bestCorrelation = least;
    for (int64_t lag = first; lag < last; ++lag) {
        const double* v = u + lag;
        double sum = 0;
#pragma omp simd reduction(+ : sum)
        for (int64_t i = 0; i < length; ++i)
            sum += u[i] * v[i];
        const double c = sum / std::sqrt(static_cast<double>(e0) * static_cast<double>(e1) + 1e-9);
        if (c > bestCorrelation) {
            bestCorrelation = c;
            best = lag;
        }
        // The stretch one lag further on: a sample in, a sample out.
        e1 += int64_t{x[lag + length]} * x[lag + length] - int64_t{x[lag]} * x[lag];
    }
    return best;
}
} // namespace

void Glide::start(int sampleRate, std::vector<double> wordPitches)
{
    rate_ = sampleRate;
    longestPeriod_ = static_cast<int64_t>(std::ceil(sampleRate / lowestHz));
    pitches_ = std::move(wordPitches);
    announced_ = 0;
    lost_ = false;
    lastWord_ = 0;
    steps_.clear();
    next_ = 0;
    input_.clear();
    inputBase_ = 0;
    received_ = 0;
    written_ = 0;
    measured_ = SIZE_MAX;
    searched_ = SIZE_MAX;
    reference_ = 0;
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
    // A step whose period before it is written already stays a step (the
    // hold-back keeps that from happening).
    if (size != 0 && at >= previous && at - static_cast<double>(longestPeriod_) >= static_cast<double>(written_))
        steps_.push_back({at, size, rate_ * glideMs(size) / 1000, pitches_[index]});
}

double Glide::glideMs(double size)
{
    // The least time a speaker takes to move the pitch that far: Xu and
    // Sun (2002), for rises and for falls.
    const double d = std::abs(size);
    return size > 0 ? 89.6 + 8.7 * d : 100.4 + 5.8 * d;
}

double Glide::shiftAt(double x) const
{
    double shift = 0;
    for (const Step& s : steps_) {
        const double u = (x - s.at) / s.width;
        if (u >= 0 && u < 1)
            shift += s.size * (u - 1);
    }
    return shift;
}

int16_t Glide::sample(int64_t index) const
{
    if (index < inputBase_ || index >= received_)
        return 0;
    return input_[static_cast<size_t>(index - inputBase_)];
}

double Glide::periodOver(int64_t from, int64_t to, double expected, double* half) const
{
    if (half)
        *half = 0;
    // On the sound decimated by four (sums of four samples, 5.5 kHz for
    // espeak-ng's 22 kHz), which quarters the lags and the window, and then
    // at full rate next to the lag found. With a period expected, only lags
    // near it are tried.
    constexpr int64_t factor = 4;
    const int64_t n = (to - from) / factor;
    auto minLag = static_cast<size_t>(std::floor(rate_ / highestHz / factor));
    auto maxLag = static_cast<size_t>(longestPeriod_ / factor + 1);
    if (expected > 0) {
        minLag = std::max(minLag, static_cast<size_t>(expected * (1 - peakLatitude) / factor));
        maxLag = std::min(maxLag, static_cast<size_t>(expected * (1 + peakLatitude) / factor) + 1);
    }
    if (n < 16 || minLag < 2 || minLag + 2 > maxLag)
        return 0;
    std::vector<float> d(static_cast<size_t>(n) + maxLag + 2);
    for (size_t i = 0; i < d.size(); ++i) {
        const int64_t at = from + factor * static_cast<int64_t>(i);
        d[i] = static_cast<float>(sample(at)) + static_cast<float>(sample(at + 1)) + static_cast<float>(sample(at + 2)) +
               static_cast<float>(sample(at + 3));
    }
    const auto window = static_cast<size_t>(n);
    double e0 = 0;
    for (size_t i = 0; i < window; ++i)
        e0 += double(d[i]) * d[i];
    // The shifted window's energy, slid along from lag to lag.
    double e1 = 0;
    for (size_t i = minLag - 1; i < minLag - 1 + window; ++i)
        e1 += double(d[i]) * d[i];
    std::vector<double> nccf(maxLag + 2, 0);
    double best = 0;
    for (size_t lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        if (lag >= minLag)
            e1 += double(d[lag + window - 1]) * d[lag + window - 1] - double(d[lag - 1]) * d[lag - 1];
        double sum = 0;
#pragma omp simd reduction(+ : sum)
        for (size_t i = 0; i < window; ++i)
            sum += double(d[i]) * d[i + lag];
        nccf[lag] = sum / std::sqrt(e0 * std::max(e1, 0.0) + 1e-9);
        if (lag >= minLag && lag <= maxLag)
            best = std::max(best, nccf[lag]);
    }
    if (best < voicedCorrelation)
        return 0;
    // The shortest lag as good as the best, nearly: a voice correlates as
    // well at twice its period.
    size_t chosen = 0;
    for (size_t lag = minLag; lag <= maxLag && !chosen; ++lag)
        if (nccf[lag] >= 0.9 * best && nccf[lag] >= nccf[lag - 1] && nccf[lag] >= nccf[lag + 1])
            chosen = lag;
    if (!chosen)
        return 0;
    // A vowel that changes its shape within the window (a glide into ア)
    // can correlate better at two periods than at one: where nothing tells
    // which it is, the half is offered when it correlates nearly as well.
    if (half && expected == 0) {
        size_t at = 0;
        for (size_t lag = std::max(minLag, chosen / 2 - 1); lag <= chosen / 2 + 1 && lag < chosen; ++lag)
            if (nccf[lag] >= nccf[lag - 1] && nccf[lag] >= nccf[lag + 1] && (!at || nccf[lag] > nccf[at]))
                at = lag;
        if (at && nccf[at] >= voicedCorrelation && nccf[at] >= halfCorrelation * best)
            *half = static_cast<double>(factor * at);
    }
    const auto full = static_cast<int64_t>(factor * chosen);
    if (from < inputBase_ || to + full + factor > received_)
        return static_cast<double>(full);
    const int16_t* x = input_.data() + (from - inputBase_);
    const auto length = static_cast<size_t>(to - from);
    double bestFull = -2;
    int64_t period = full;
    for (int64_t lag = full - factor / 2; lag <= full + factor / 2; ++lag) {
        const int16_t* y = x + lag;
        double sum = 0, a = 0, b = 0;
#pragma omp simd reduction(+ : sum, a, b)
        for (size_t t = 0; t < length; ++t) {
            sum += double(x[t]) * y[t];
            a += double(x[t]) * x[t];
            b += double(y[t]) * y[t];
        }
        const double c = sum / std::sqrt(a * b + 1e-9);
        if (c > bestFull) {
            bestFull = c;
            period = lag;
        }
    }
    return static_cast<double>(period);
}

int Glide::loudestIn(int64_t from, int64_t to) const
{
    // Every other sample: near enough, and twice as quick.
    from = std::max(from, inputBase_);
    to = std::min(to, received_);
    int loudest = 0;
    const int16_t* x = input_.data() - inputBase_;
    for (int64_t t = from; t < to; t += 2)
        loudest = std::max(loudest, std::abs(static_cast<int>(x[t])));
    return loudest;
}

int64_t Glide::peakIn(int64_t from, int64_t to) const
{
    if (from >= inputBase_ && to <= received_ && from < to) {
        const int16_t* x = input_.data() + (from - inputBase_);
        return from + (std::max_element(x, x + (to - from)) - x);
    }
    int64_t best = from;
    for (int64_t t = from + 1; t < to; ++t)
        if (sample(t) > sample(best))
            best = t;
    return best;
}

int64_t Glide::nextMark(int64_t mark, int64_t from, int64_t to, double expected) const
{
    // The pulse at the mark, and what rings on after it, against the same
    // stretch one lag on: the lag where the two are most alike is the
    // period, whatever part of it is loudest. Half a period, so that the
    // stretch holds no period of another pitch; lags near the one
    // expected, since between two periods espeak-ng's pitch moves little.
    const auto length = std::max<int64_t>(8, std::lround(expected / 2));
    const int64_t start = mark - length / 4;
    const int64_t near = std::max(from, mark + static_cast<int64_t>(expected * (1 - markLatitude)));
    const int64_t far = std::min(to, mark + static_cast<int64_t>(expected * (1 + markLatitude)) + 1);
    if (start < inputBase_ || far + start - mark + length > received_ || near >= far)
        return peakIn(from, to);
    const int16_t* x = input_.data() + (start - inputBase_);
    int64_t e0 = 0, e1 = 0;
    for (int64_t i = 0; i < length; ++i) {
        e0 += int64_t{x[i]} * x[i];
        e1 += int64_t{x[i + near - mark]} * x[i + near - mark];
    }
    const int64_t best = mostAlikeLag(x, length, near - mark, far - mark, e0, e1, voicedCorrelation, asDoubles_);
    // No period alike near the one expected (a consonant, a pause, or the
    // period expected wrong): the peak, as far as a period may differ.
    return best < 0 ? peakIn(from, to) : mark + best;
}

void Glide::copyUpTo(int64_t end, std::vector<int16_t>& out)
{
    end = std::min(end, received_);
    if (end <= written_)
        return;
    out.insert(out.end(), input_.begin() + (written_ - inputBase_), input_.begin() + (end - inputBase_));
    written_ = end;
}

bool Glide::glide(bool final, std::vector<int16_t>& out)
{
    const Step& step = steps_[next_];
    const double at = step.at;
    const auto start = static_cast<int64_t>(at);
    const int64_t window = rate_ * 30 / 1000, consonant = rate_ * 20 / 1000;
    auto skip = [&](size_t last) {
        next_ = last + 1;
        return true;
    };
    // The periods before the step and after it: measured where there is a
    // voice, else worked out from the other and the step's size; near the
    // period one measured before predicts, once there is one.
    if (measured_ != next_) {
        if (!final && received_ < start + consonant + window + longestPeriod_)
            return false;
        const auto expected = [&](double pitch) {
            return reference_ > 0 ? reference_ / std::exp2((pitch - referencePitch_) / 12) : 0.0;
        };
        const double pitchBefore = step.pitch - step.size;
        double beforeHalf = 0, afterHalf = 0;
        before_ = periodOver(start - window - longestPeriod_, start - longestPeriod_, expected(pitchBefore), &beforeHalf);
        after_ = periodOver(start + consonant, start + consonant + window, expected(step.pitch), &afterHalf);
        // The first periods measured are where all later ones are looked
        // for: taken two for one, every glide laid the sound out two
        // periods at a time, a growl an octave down. Of each and its half,
        // the pair whose ratio is nearest the step's; the half where there
        // is only one.
        if (reference_ == 0 && (beforeHalf > 0 || afterHalf > 0)) {
            double b = before_, a = after_;
            if (before_ > 0 && after_ > 0) {
                const double ratio = std::exp2(-step.size / 12);
                double nearest = HUGE_VAL;
                for (const double tryBefore : {beforeHalf, before_})
                    for (const double tryAfter : {afterHalf, after_}) {
                        const double miss =
                            tryBefore > 0 && tryAfter > 0 ? std::abs(std::log(tryAfter / tryBefore / ratio)) : HUGE_VAL;
                        if (miss < nearest - 1e-9) {
                            nearest = miss;
                            b = tryBefore;
                            a = tryAfter;
                        }
                    }
            } else {
                b = beforeHalf > 0 ? beforeHalf : before_;
                a = afterHalf > 0 ? afterHalf : after_;
            }
            if (b != before_)
                before_ = periodOver(start - window - longestPeriod_, start - longestPeriod_, b);
            if (a != after_)
                after_ = periodOver(start + consonant, start + consonant + window, a);
        }
        if (before_ > 0 && reference_ == 0) {
            reference_ = before_;
            referencePitch_ = pitchBefore;
        }
        if (after_ > 0 && reference_ == 0) {
            reference_ = after_;
            referencePitch_ = step.pitch;
        }
        measured_ = next_;
    }
    const double ratio = std::exp2(step.size / 12);
    if (before_ == 0 && after_ == 0)
        return skip(next_); // no voice here: nothing to glide
    const double before = before_ > 0 ? before_ : after_ * ratio;
    const double after = after_ > 0 ? after_ : before_ / ratio;

    // The steps that glide together: each one that starts before the
    // sound after the one before is quiet again. Where the glide ends its
    // periods lie a fraction of a period off the original's; the sound goes
    // on so, the original's a little later or earlier, up to the first
    // quiet moment (a stop's closure, a pause), where it crossfades back
    // unheard. A long voiced stretch crossfades back where it reaches
    // longestMs.
    // Where the search for the quiet moment got to, kept while more sound
    // is waited for.
    const int64_t block = rate_ * 3 / 1000;
    // The glide's last period may run a period past the quiet moment, and
    // the crossfade a block: all that before the next step can begin, and
    // before a step not announced yet could.
    const int64_t overrun = block + 2 * longestPeriod_;
    if (searched_ != next_) {
        if (!final && static_cast<double>(received_) < at + step.width + static_cast<double>(overrun))
            return false;
        searched_ = next_;
        last_ = next_;
        end_ = at + step.width;
        peak_ = std::max(1, loudestIn(start - static_cast<int64_t>(before), static_cast<int64_t>(end_)));
        searchedTo_ = static_cast<int64_t>(end_);
    }
    const int64_t horizon = static_cast<int64_t>(end_) + rate_ * longestMs / 1000;
    int64_t quiet = -1;
    for (int64_t& t = searchedTo_; quiet < 0 && t + overrun <= std::min(received_, horizon);) {
        if (last_ + 1 < steps_.size() && static_cast<double>(t + overrun) > steps_[last_ + 1].at) {
            ++last_;
            end_ = std::max(end_, steps_[last_].at + steps_[last_].width);
            t = std::max(t, static_cast<int64_t>(end_));
            continue;
        }
        if (loudestIn(t, t + block) * 10 < peak_)
            quiet = t;
        else
            t += block;
    }
    size_t last = last_;
    const double end = end_;
    if (quiet < 0) {
        if (!final && received_ < horizon + overrun)
            return false;
        quiet = final ? std::min(received_, std::max(horizon, searchedTo_)) : horizon;
        if (last + 1 < steps_.size())
            quiet = std::max(static_cast<int64_t>(end), std::min(quiet, static_cast<int64_t>(steps_[last + 1].at) - overrun));
    }

    // The analysis periods: each one's peak, looked for where the period
    // expected there, from its word's pitch, puts it.
    marks_.clear();
    const int64_t first = peakIn(start - static_cast<int64_t>(before), start);
    if (first < written_)
        return skip(last);
    marks_.push_back(first);
    const auto expectedAt = [&](double t) {
        double period = t < at ? before : after;
        for (size_t s = next_ + 1; s <= last; ++s)
            if (steps_[s].at <= t)
                period /= std::exp2(steps_[s].size / 12);
        return period;
    };
    double drift = 1;
    const auto reach = static_cast<double>(quiet) + 2 * std::max(before, after);
    while (static_cast<double>(marks_.back()) < reach) {
        const auto a = static_cast<double>(marks_.back());
        const double expected = expectedAt(a + expectedAt(a)) * drift;
        const auto from = static_cast<int64_t>(a + expected * (1 - peakLatitude));
        const auto to = static_cast<int64_t>(a + expected * (1 + peakLatitude)) + 1;
        // Across a step the period is neither pitch's, and the wave not
        // alike on both sides: there the peak.
        const bool across = std::abs(expectedAt(a) * drift - expected) > 1;
        marks_.push_back(across ? peakIn(from, to) : nextMark(marks_.back(), from, to, expected));
        // The period across a step tells nothing of either pitch's drift.
        if (!across) {
            const double measured = (static_cast<double>(marks_.back()) - a) / (expected / drift);
            drift = std::clamp(0.5 * drift + 0.5 * measured, 1 - peakLatitude, 1 + peakLatitude);
        }
    }
    const auto nearest = [this](double t, size_t from) {
        while (from + 1 < marks_.size() &&
               std::abs(static_cast<double>(marks_[from + 1]) - t) <= std::abs(static_cast<double>(marks_[from]) - t))
            ++from;
        return from;
    };

    // The output periods, laid out at the glide's pitch, each as long as the
    // analysis period nearest in time shifted by the glide, each taken from
    // that period, up to the quiet moment.
    placed_.assign(1, first);
    sources_.assign(1, first);
    double o = static_cast<double>(first);
    size_t j = 0;
    while (placed_.back() < quiet) {
        j = nearest(o, j);
        if (j + 1 >= marks_.size())
            break;
        const auto period = static_cast<double>(marks_[j + 1] - marks_[j]);
        const double shift = shiftAt(o);
        double next = o + std::max(1.0, period / std::exp2(shift / 12));
        // Where no glide moves the pitch, the periods close in on the
        // original's, a little each, so that the sound comes back to the
        // original's on a period of its own. Left a fraction of a period
        // off, the next period taken was now one and now the other around
        // it, a period twice over or none where the voice fades, and the
        // switch back to the original at the quiet moment made one period
        // short or long.
        if (shift == 0) {
            const double miss = next - static_cast<double>(marks_[nearest(next, j)]);
            next -= std::clamp(miss, -catchUp * period, catchUp * period);
        }
        o = next;
        if (std::lround(o) > received_)
            break;
        placed_.push_back(std::lround(o));
        size_t source = nearest(o, j);
        // Raising the pitch takes some periods twice. Where the voice fades
        // (into a consonant, a pause), the last loud period taken twice and
        // then nothing sounds as a period of twice the length: the next,
        // fainter one is taken instead, and the fade comes a period early.
        if (marks_[source] == sources_.back() && source + 2 < marks_.size() &&
            2 * loudestIn(marks_[source + 1], marks_[source + 2]) < loudestIn(marks_[source], marks_[source + 1]))
            ++source;
        sources_.push_back(marks_[source]);
    }

    copyUpTo(first, out);
    // Between two output periods, the one before fades out as the next
    // fades in, each over no more than its own analysis period, so that
    // no period reaches into the next one's pulse.
    for (size_t k = 1; k < placed_.size(); ++k) {
        const int64_t p0 = placed_[k - 1], p1 = placed_[k], s0 = sources_[k - 1], s1 = sources_[k];
        const auto span = static_cast<double>(p1 - p0);
        const size_t i0 = nearest(static_cast<double>(s0), 0), i1 = nearest(static_cast<double>(s1), 0);
        const double reach0 = std::min(span, i0 + 1 < marks_.size() ? static_cast<double>(marks_[i0 + 1] - s0) : span);
        const double reach1 = std::min(span, i1 > 0 ? static_cast<double>(s1 - marks_[i1 - 1]) : span);
        if (s1 - s0 == p1 - p0 && s0 >= inputBase_ && s1 <= received_) {
            // Periods that follow each other in the original: as they were.
            out.insert(out.end(), input_.begin() + (s0 - inputBase_), input_.begin() + (s1 - inputBase_));
            continue;
        }
        const auto count = static_cast<size_t>(p1 - p0);
        const size_t base = out.size();
        out.resize(base + count);
        int16_t* y = out.data() + base;
        const int64_t a = s0, b = s1 - (p1 - p0);
        if (reach0 == span && reach1 == span && a >= inputBase_ && a + (p1 - p0) <= received_ && b >= inputBase_ &&
            s1 <= received_) {
            // The common case, raising the pitch or keeping it: one fades
            // into the other over the whole stretch.
            const int16_t* from = input_.data() + (a - inputBase_);
            const int16_t* into = input_.data() + (b - inputBase_);
            const auto inverse = static_cast<float>(1 / span);
#pragma omp simd
            for (size_t i = 0; i < count; ++i) {
                const float w = 1 - fadeOut(static_cast<float>(i) * inverse);
                const float v = static_cast<float>(from[i]) + w * static_cast<float>(into[i] - from[i]);
                y[i] = static_cast<int16_t>(std::lrint(v));
            }
            continue;
        }
        const auto inverse0 = static_cast<float>(1 / reach0), inverse1 = static_cast<float>(1 / reach1);
        for (size_t i = 0; i < count; ++i) {
            const auto after0 = static_cast<float>(i) * inverse0, before1 = static_cast<float>(count - i) * inverse1;
            const float w0 = after0 < 1 ? fadeOut(after0) : 0;
            const float w1 = before1 < 1 ? fadeOut(before1) : 0;
            const auto t = static_cast<int64_t>(i);
            float v = w0 * static_cast<float>(sample(a + t)) + w1 * static_cast<float>(sample(b + t));
            if (w0 + w1 > 1)
                v /= w0 + w1;
            y[i] = static_cast<int16_t>(std::lrint(std::clamp(v, -32768.0f, 32767.0f)));
        }
    }
    // From the last period the sound goes on, that far off, and crossfades
    // back to the original over a block.
    const int64_t offset = sources_.back() - placed_.back();
    int64_t t = placed_.back();
    const int64_t back = std::min(std::max(quiet, t), received_);
    if (t < back && t + offset >= inputBase_ && back + offset <= received_) {
        out.insert(out.end(), input_.begin() + (t + offset - inputBase_), input_.begin() + (back + offset - inputBase_));
        t = back;
    }
    for (; t < back; ++t)
        out.push_back(sample(t + offset));
    for (int64_t u = 0; u < block && t < received_; ++u, ++t) {
        const double w = (static_cast<double>(u) + 0.5) / static_cast<double>(block);
        out.push_back(static_cast<int16_t>(std::lround((1 - w) * sample(t + offset) + w * sample(t))));
    }
    written_ = t;
    return skip(last);
}

void Glide::produce(bool final, std::vector<int16_t>& out)
{
    for (;;) {
        if (next_ < steps_.size()) {
            copyUpTo(static_cast<int64_t>(steps_[next_].at) - longestPeriod_, out);
            if (!glide(final, out))
                break;
        } else {
            copyUpTo(final ? received_ : received_ - longestPeriod_, out);
            break;
        }
    }
    // What no glide reads again is let go, now and then.
    const int64_t needed = written_ - 4 * longestPeriod_ - rate_ / 10;
    if (needed - inputBase_ > 1 << 15) {
        input_.erase(input_.begin(), input_.begin() + (needed - inputBase_));
        inputBase_ = needed;
    }
}

void Glide::take(const int16_t* samples, size_t count, std::vector<int16_t>& out)
{
    input_.insert(input_.end(), samples, samples + count);
    received_ += static_cast<int64_t>(count);
    produce(false, out);
}

void Glide::finish(std::vector<int16_t>& out) { produce(true, out); }
