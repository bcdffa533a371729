// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// espeak-ng holds each word on one pitch, and a pitch command ends a word:
// the accent's rises and falls come out as steps at word starts, and every
// mora sounds sung on one note. Glide turns each step into a glide, linear
// in semitones, from the pitch of the word before at the word's start to
// the word's own pitch widthMs later, as a Tokyo fall runs on into the
// mora after the accent: the word before keeps its pitch whole, so that a
// short mora's high or low is still heard. It reads the samples there a
// little faster or slower (resampling with cubic interpolation); elsewhere
// they pass through unchanged. A fall's glide shortens the sound by a few
// milliseconds and a rise's lengthens it; the formants move with the pitch,
// but only within a glide and by at most the step.
//
// Nothing is held back: espeak-ng announces a word with the buffer it
// starts in, or earlier, and the glide begins only there.
class Glide {
public:
    static constexpr double widthMs = 60;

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
        double width;     // samples
    };
    float sample(int64_t index) const;
    void produce(double limit, std::vector<int16_t>& out);

    std::vector<double> pitches_;
    size_t announced_ = 0;
    bool lost_ = false;
    double width_ = 0;
    double lastWord_ = 0; // where the word announced last starts
    std::vector<Step> steps_;
    size_t behind_ = 0; // steps wholly before the reading position
    std::vector<int16_t> input_;
    int64_t inputBase_ = 0; // the synthesis's sample input_[0] holds
    int64_t received_ = 0;
    double x_ = 0; // where the next output sample is read from
    double rate_ = 0; // input samples an output sample, within a glide
    int untilRate_ = 0;
};
