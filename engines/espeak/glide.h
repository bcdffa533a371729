// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// espeak-ng holds each word on one pitch, and a pitch command ends a word:
// the accent's rises and falls come out as steps at word starts, and every
// mora sounds sung on one note. Glide turns each step into a glide, linear
// in semitones, centred on the word's start, over at most half the word
// before and at most maxHalfWidthMs each side, by reading the samples around
// it a little faster or slower (resampling with cubic interpolation): the
// end of the word before is lowered or raised towards the middle of the
// step, the start of the next one raised or lowered from it. Away from
// the steps the samples pass through unchanged. The two halves of a step
// shift in opposite directions, so the sound keeps its length (to a
// fraction of a percent); the formants move with the pitch, but only
// near a step and by at most half of it.
//
// It holds back maxHalfWidthMs of sound, since a step is known only when
// espeak-ng announces the word: at the start of the buffer in which the
// word begins, or earlier.
class Glide {
public:
    static constexpr double maxHalfWidthMs = 60;

    // A synthesis begins: the pitch of each word espeak-ng will announce,
    // in semitones, in the order it says them.
    void start(int sampleRate, std::vector<double> wordPitches);
    // espeak-ng announced the next word, beginning at sample (counted from
    // the synthesis's start).
    void word(int64_t sample);
    // The next count samples of the synthesis; the samples that are ready
    // are appended to out.
    void take(const int16_t* samples, size_t count, std::vector<int16_t>& out);
    // The synthesis ended: the rest is appended to out.
    void finish(std::vector<int16_t>& out);
    // espeak-ng announced no word that was not expected. After one that was
    // not, no further step glides: the pitches would be the wrong words'.
    bool matched() const { return !lost_; }

    // The pitch shift, in semitones, applied at input sample x: 0 away from
    // the steps.
    double shiftAt(double x) const;

private:
    struct Step {
        double at;        // the sample the word starts at
        double size;      // semitones, up or down
        double halfWidth; // samples each side
    };
    float sample(int64_t index) const;
    void produce(double limit, std::vector<int16_t>& out);

    std::vector<double> pitches_;
    size_t announced_ = 0;
    bool lost_ = false;
    double maxHalfWidth_ = 0;
    double lastWord_ = 0; // where the word announced last starts
    std::vector<Step> steps_;
    size_t behind_ = 0; // steps wholly before the reading position
    std::vector<float> input_;
    int64_t inputBase_ = 0; // the synthesis's sample input_[0] holds
    int64_t received_ = 0;
    double x_ = 0; // where the next output sample is read from
};
