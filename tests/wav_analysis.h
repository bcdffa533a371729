// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Just enough of a WAV reader and of signal analysis to tell what the
// espeak-ng library wrote: length, loudness per channel, and pitch.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Reads a canonical 16-bit PCM WAV with the 44-byte header; a file that cannot be read comes back
// with no channels and a rate of 0.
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
        // Shorter than a full header, or not RIFF: the empty Wav is returned.
        if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
            return wav;
        // Fields are little-endian, read at the fixed offsets of the 44-byte header.
        auto u16 = [&](size_t at) { return bytes[at] | (bytes[at + 1] << 8); };
        auto u32 = [&](size_t at) { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); };
        wav.channels = u16(22);
        wav.rate = static_cast<int>(u32(24));
        // The data size in the header is clamped to the bytes actually present after the header.
        const size_t dataBytes = std::min<size_t>(u32(40), bytes.size() - 44);
        wav.channel.resize(static_cast<size_t>(wav.channels));
        // A trailing partial frame is dropped: 2 channels and 1001 data bytes give 250 frames.
        const size_t frames = dataBytes / (2 * static_cast<size_t>(wav.channels));
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < wav.channels; ++c) {
                const size_t at = 44 + 2 * (f * static_cast<size_t>(wav.channels) + static_cast<size_t>(c));
                // Samples are interleaved by frame; dividing the signed value by 32768 maps it
                // into -1 up to just under 1.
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
    // An empty signal gives 0.
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// The median fundamental frequency over the voiced 40 ms frames, found by
// autocorrelation between 60 and 500 Hz; 0 when nothing is voiced.
inline double fundamentalHz(const std::vector<float>& samples, int rate)
{
    // At 22050 Hz a frame is 882 samples, minLag 44 and maxLag 367.
    const size_t frame = static_cast<size_t>(rate) * 40 / 1000;
    const size_t minLag = static_cast<size_t>(rate / 500), maxLag = static_cast<size_t>(rate / 60);
    const double loud = rms(samples) * 0.5;
    std::vector<double> found;
    // Each frame needs maxLag samples after it, so x[i + lag] stays inside the signal.
    for (size_t start = 0; start + frame + maxLag < samples.size(); start += frame) {
        const float* x = samples.data() + start;
        double energy = 0;
        for (size_t i = 0; i < frame; ++i)
            energy += double(x[i]) * x[i];
        // Frames quieter than half the whole signal's RMS count as unvoiced.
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
        // The peak must reach 0.3 of the frame's energy; at 22050 Hz a best lag of 147 gives 150
        // Hz.
        if (bestLag && best > 0.3 * energy)
            found.push_back(double(rate) / double(bestLag));
    }
    if (found.empty())
        return 0;
    // With an even count this takes the upper of the two middle values.
    std::nth_element(found.begin(), found.begin() + long(found.size() / 2), found.end());
    return found[found.size() / 2];
}
