// SPDX-License-Identifier: GPL-3.0-or-later
// Prints a WAV file's pitch track, "seconds Hz" a line every 10 ms, with a
// blank line between voiced stretches so that a plot does not join them;
// or, with --summary, the figures of the README's melody.
#include "wav_analysis.h"

#include <cstdio>
#include <string_view>

// For each file, and their mean: the share of pitch movement in jumps of
// over a semitone between 5 ms frames (a step the tracker lost counted as
// one jump, and spread over the lost frames), how far the last third's
// peak lies under the first third's, and the voiced share of the last
// 120 ms of sound.
int summary(int count, char* files[])
{
    double jumps = 0, spread = 0, declination = 0, voicedEnd = 0;
    for (int i = 0; i < count; ++i) {
        const Wav wav = Wav::read(files[i]);
        if (wav.channel.empty()) {
            std::fprintf(stderr, "pitch_contour: %s: not a 16-bit PCM WAV file\n", files[i]);
            return 1;
        }
        const std::vector<double> track = pitchTrack(wav.channel[0], wav.rate, 5);
        const double j = jumpShare(track), s = jumpShare(track, 4, true), d = peakDeclination(track);
        const double v = voicedShare(lastOfTheSound(track, loudness(wav.channel[0], wav.rate), 120));
        std::printf("%s: jumps %.0f %% (spread %.0f %%), last third's peak %.1f semitones under the first's, last 120 ms %.0f %% voiced\n",
                    files[i], 100 * j, 100 * s, d, 100 * v);
        jumps += j;
        spread += s;
        declination += d;
        voicedEnd += v;
    }
    const double n = count;
    std::printf("mean of %d: jumps %.0f %% (spread %.0f %%), declination %.1f semitones, last 120 ms %.0f %% voiced\n", count,
                100 * jumps / n, 100 * spread / n, declination / n, 100 * voicedEnd / n);
    return 0;
}

int main(int argc, char* argv[])
{
    if (argc >= 3 && std::string_view(argv[1]) == "--summary")
        return summary(argc - 2, argv + 2);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pitch_contour FILE.wav\n       pitch_contour --summary FILE.wav...\n");
        return 2;
    }
    const Wav wav = Wav::read(argv[1]);
    if (wav.channel.empty()) {
        std::fprintf(stderr, "pitch_contour: %s: not a 16-bit PCM WAV file\n", argv[1]);
        return 1;
    }
    const std::vector<double> track = pitchTrack(wav.channel[0], wav.rate);
    bool gap = false;
    for (size_t i = 0; i < track.size(); ++i) {
        if (track[i] == 0) {
            gap = true;
            continue;
        }
        if (gap)
            std::printf("\n");
        gap = false;
        std::printf("%.2f %.1f\n", double(i) / 100, track[i]);
    }
    return 0;
}
