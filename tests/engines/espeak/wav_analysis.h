// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Just enough of a WAV reader and of signal analysis to tell what the
// espeak-ng library wrote: length, loudness per channel, and pitch.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// The library writes its files on a thread of its own: a test waits for
// done, polling, at most limit.
template <class Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<std::vector<float>> channel; // samples in -1..1

    double seconds() const { return channel.empty() ? 0 : double(channel[0].size()) / rate; }

    static Wav read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
        Wav wav;
        if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
            return wav;
        auto u16 = [&](size_t at) { return bytes[at] | (bytes[at + 1] << 8); };
        auto u32 = [&](size_t at) { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); };
        wav.channels = u16(22);
        wav.rate = static_cast<int>(u32(24));
        const size_t dataBytes = std::min<size_t>(u32(40), bytes.size() - 44);
        wav.channel.resize(static_cast<size_t>(wav.channels));
        const size_t frames = dataBytes / (2 * static_cast<size_t>(wav.channels));
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < wav.channels; ++c) {
                const size_t at = 44 + 2 * (f * static_cast<size_t>(wav.channels) + static_cast<size_t>(c));
                wav.channel[static_cast<size_t>(c)].push_back(static_cast<int16_t>(u16(at)) / 32768.0f);
            }
        return wav;
    }
};

inline double rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (const float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

inline double energyOf(const float* x, size_t count)
{
    double energy = 0;
    for (size_t i = 0; i < count; ++i)
        energy += double(x[i]) * x[i];
    return energy;
}

// The median fundamental frequency over the voiced 40 ms frames, found by
// autocorrelation between 60 and 500 Hz; 0 when nothing is voiced.
inline double fundamentalHz(const std::vector<float>& samples, int rate)
{
    const size_t frame = static_cast<size_t>(rate) * 40 / 1000;
    const size_t minLag = static_cast<size_t>(rate / 500), maxLag = static_cast<size_t>(rate / 60);
    const double loud = rms(samples) * 0.5;
    std::vector<double> found;
    for (size_t start = 0; start + frame + maxLag < samples.size(); start += frame) {
        const float* x = samples.data() + start;
        const double energy = energyOf(x, frame);
        if (std::sqrt(energy / double(frame)) < loud)
            continue;
        double best = 0;
        size_t bestLag = 0;
        for (size_t lag = minLag; lag <= maxLag; ++lag) {
            double sum = 0;
            for (size_t i = 0; i < frame; ++i)
                sum += double(x[i]) * x[i + lag];
            if (sum > best) {
                best = sum;
                bestLag = lag;
            }
        }
        if (bestLag && best > 0.3 * energy)
            found.push_back(double(rate) / double(bestLag));
    }
    if (found.empty())
        return 0;
    std::nth_element(found.begin(), found.begin() + long(found.size() / 2), found.end());
    return found[found.size() / 2];
}

// The pitch track of a voice, one value every hopMs ms, in Hz, 0 where it is
// unvoiced. Normalised autocorrelation over 30 ms between 60 and 400 Hz: a
// frame is voiced when it is loud enough and its best normalised
// correlation reaches 0.6. Each peak of the correlation is a candidate for
// the period; along each voiced stretch the path through the candidates is
// taken that scores best, as Boersma's tracker (1993) takes it: a frame
// scores its candidate's correlation against the frame's best, and a tenth
// for each octave above the best's, since a voice correlates nearly as well
// at twice its period (the octave-down slip); a move between frames costs
// 0.35 an octave. A single frame cannot settle which octave it is: where
// the second harmonic dominates, the wave correlates nearly as well at half
// its period, and the frames around it, which the fundamental dominates,
// say which. A value more than 7 semitones off both neighbours is dropped
// as a slip at a consonant. A frame the voice fills only in part (a tenth
// of the energy of the frame the longest period on, or ten times it) is not
// measured.
inline std::vector<double> pitchTrack(const std::vector<float>& samples, int rate, int hopMs = 10)
{
    constexpr double voicedCorrelation = 0.6, octaveBonus = 0.1, octaveJumpCost = 0.35, edgeLoudness = 0.1;
    const size_t hop = static_cast<size_t>(rate) * static_cast<size_t>(hopMs) / 1000, window = static_cast<size_t>(rate) * 30 / 1000;
    const size_t minLag = static_cast<size_t>(rate / 400), maxLag = static_cast<size_t>(rate / 60);
    const double quiet = 0.15 * rms(samples);
    struct Candidate {
        double hz, score;
    };
    // Each frame's candidates; none where it is unvoiced.
    std::vector<std::vector<Candidate>> frames;
    for (size_t start = 0; start + window + maxLag < samples.size(); start += hop) {
        frames.emplace_back();
        const float* x = samples.data() + start;
        const double energy = energyOf(x, window);
        if (std::sqrt(energy / double(window)) < quiet)
            continue;
        // A voice that starts or ends within the frame fills only part of
        // it, and the rest of a fading voice is alike at a lag of its own:
        // a frame whose energy and that of the frame the longest period on
        // differ tenfold is not measured. (Both hold the lowest voice's
        // period nearly twice over, so a low voice's pulses do not make
        // them differ.)
        const double later = energyOf(x + maxLag, window);
        if (later < edgeLoudness * energy || energy < edgeLoudness * later)
            continue;
        std::vector<double> nccf(maxLag + 1, 0);
        double best = 0;
        size_t bestLag = 0;
        for (size_t lag = minLag; lag <= maxLag; ++lag) {
            double sum = 0, shifted = 0;
            for (size_t i = 0; i < window; ++i) {
                sum += double(x[i]) * x[i + lag];
                shifted += double(x[i + lag]) * x[i + lag];
            }
            nccf[lag] = sum / std::sqrt(energy * shifted + 1e-12);
            if (nccf[lag] > best) {
                best = nccf[lag];
                bestLag = lag;
            }
        }
        if (best < voicedCorrelation)
            continue;
        for (size_t lag = minLag + 1; lag < maxLag; ++lag) {
            if (nccf[lag] < voicedCorrelation || nccf[lag] < nccf[lag - 1] || nccf[lag] < nccf[lag + 1])
                continue;
            // Parabolic interpolation between lags, for a finer value.
            const double a = nccf[lag - 1], b = nccf[lag], c = nccf[lag + 1];
            const double denominator = a - 2 * b + c;
            const double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0;
            const double octavesUp = std::log2(double(bestLag) / double(lag));
            frames.back().push_back({double(rate) / (double(lag) + shift), b / best + octaveBonus * octavesUp});
        }
    }
    std::vector<double> track(frames.size(), 0);
    // Each voiced stretch on its own: the best path up to each candidate,
    // and where it came from.
    for (size_t first = 0; first < frames.size();) {
        if (frames[first].empty()) {
            ++first;
            continue;
        }
        size_t last = first;
        while (last < frames.size() && !frames[last].empty())
            ++last;
        std::vector<std::vector<double>> total(last - first);
        std::vector<std::vector<size_t>> from(last - first);
        for (size_t f = first; f < last; ++f) {
            const std::vector<Candidate>& here = frames[f];
            total[f - first].resize(here.size());
            from[f - first].resize(here.size(), 0);
            for (size_t k = 0; k < here.size(); ++k) {
                double best = f == first ? 0 : -1e300;
                if (f > first) {
                    const std::vector<Candidate>& before = frames[f - 1];
                    for (size_t j = 0; j < before.size(); ++j) {
                        const double value = total[f - first - 1][j] - octaveJumpCost * std::abs(std::log2(here[k].hz / before[j].hz));
                        if (value > best) {
                            best = value;
                            from[f - first][k] = j;
                        }
                    }
                }
                total[f - first][k] = best + here[k].score;
            }
        }
        const std::vector<double>& end = total.back();
        size_t k = static_cast<size_t>(std::max_element(end.begin(), end.end()) - end.begin());
        for (size_t f = last; f-- > first;) {
            track[f] = frames[f][k].hz;
            k = from[f - first][k];
        }
        first = last;
    }
    auto semitones = [](double from, double to) { return 12 * std::log2(to / from); };
    std::vector<double> clean = track;
    for (size_t i = 0; i < track.size(); ++i) {
        if (track[i] == 0)
            continue;
        const double before = i > 0 ? track[i - 1] : 0, after = i + 1 < track.size() ? track[i + 1] : 0;
        const bool alone = before == 0 && after == 0;
        const bool offBefore = before == 0 || std::abs(semitones(before, track[i])) > 7;
        const bool offAfter = after == 0 || std::abs(semitones(after, track[i])) > 7;
        if (alone || (offBefore && offAfter))
            clean[i] = 0;
    }
    return clean;
}

// The value at fraction p (0..1) of the voiced values of a track.
inline double voicedPercentile(std::vector<double> track, double p)
{
    std::erase(track, 0.0);
    if (track.empty())
        return 0;
    std::sort(track.begin(), track.end());
    return track[static_cast<size_t>(p * double(track.size() - 1) + 0.5)];
}

inline double semitonesBetween(double from, double to) { return 12 * std::log2(to / from); }

// Of all the pitch movement between voiced frames of a track, the share
// made in jumps of more than a semitone a frame: near 1 for a voice that
// moves in level steps, near 0 for one that glides. A tracker loses a
// frame or two where the voice jumps, so voiced frames up to maxGap frames
// apart count as neighbours; a longer gap is a consonant or a pause. With
// spread, their movement counts as spread over the frames between (a
// glide the tracker lost); without, as one jump (a step it lost), which is
// what a step in a synthesiser's pitch is.
inline double jumpShare(const std::vector<double>& track, size_t maxGap = 4, bool spread = false)
{
    double total = 0, jumps = 0;
    size_t previous = track.size();
    for (size_t i = 0; i < track.size(); ++i) {
        if (track[i] == 0)
            continue;
        if (previous < track.size() && i - previous <= maxGap) {
            const double step = std::abs(semitonesBetween(track[previous], track[i]));
            total += step;
            if ((spread ? step / double(i - previous) : step) > 1)
                jumps += step;
        }
        previous = i;
    }
    return total > 0 ? jumps / total : 0;
}

// How far the peak of the last third of a track's voiced span lies below
// that of its first third, in semitones; the peak is the 90th percentile,
// so that one stray frame does not make it.
inline double peakDeclination(const std::vector<double>& track)
{
    size_t first = 0, last = track.size();
    while (first < last && track[first] == 0)
        ++first;
    while (last > first && track[last - 1] == 0)
        --last;
    if (last - first < 30)
        return 0;
    const size_t third = (last - first) / 3;
    const std::vector<double> opening(track.begin() + long(first), track.begin() + long(first + third));
    const std::vector<double> closing(track.begin() + long(last - third), track.begin() + long(last));
    const double top = voicedPercentile(opening, 0.9), end = voicedPercentile(closing, 0.9);
    return top > 0 && end > 0 ? semitonesBetween(end, top) : 0;
}

// The share of a stretch of a track that is voiced.
inline double voicedShare(const std::vector<double>& track)
{
    if (track.empty())
        return 0;
    return double(std::count_if(track.begin(), track.end(), [](double hz) { return hz > 0; })) / double(track.size());
}

// The RMS of each frameMs stretch of samples, against that of the whole.
inline std::vector<double> loudness(const std::vector<float>& samples, int rate, int frameMs = 5)
{
    const size_t frame = static_cast<size_t>(rate) * static_cast<size_t>(frameMs) / 1000;
    const double whole = rms(samples);
    std::vector<double> out;
    for (size_t start = 0; whole > 0 && start + frame <= samples.size(); start += frame)
        out.push_back(std::sqrt(energyOf(samples.data() + start, frame) / double(frame)) / whole);
    return out;
}

// The frames of the last `ms` of sound, before any silence at the end.
inline std::vector<double> lastOfTheSound(const std::vector<double>& track, const std::vector<double>& loud, int ms, int frameMs = 5)
{
    size_t end = std::min(track.size(), loud.size());
    while (end > 0 && loud[end - 1] < 0.05)
        --end;
    const size_t count = static_cast<size_t>(ms / frameMs);
    return {track.begin() + long(end > count ? end - count : 0), track.begin() + long(end)};
}

// The longest stretch, in ms, of near silence (under `quiet` of the whole's
// RMS) between the first and the last loud frame: a stop's closure within
// a word, where a breath of noise would not be quiet.
inline int longestInnerSilenceMs(const std::vector<double>& loud, double quiet = 0.03, int frameMs = 5)
{
    size_t first = 0, last = loud.size();
    while (first < last && loud[first] < 0.2)
        ++first;
    while (last > first && loud[last - 1] < 0.2)
        --last;
    size_t longest = 0, run = 0;
    for (size_t i = first; i < last; ++i) {
        run = loud[i] < quiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<int>(longest) * frameMs;
}
