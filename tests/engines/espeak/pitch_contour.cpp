// SPDX-License-Identifier: GPL-3.0-or-later
// Prints a WAV file's pitch track, "seconds Hz" a line every 10 ms, with a
// blank line between voiced stretches so that a plot does not join them.
#include "wav_analysis.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pitch_contour FILE.wav\n");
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
