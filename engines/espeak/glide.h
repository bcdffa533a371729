// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// espeak-ng holds each word on one pitch, and a pitch command ends a word:
// the accent's rises and falls come out as steps at word starts, and every
// mora sounds sung on one note. Glide turns each step into a glide, linear
// in semitones, from the pitch of the word before at the word's start to
// the word's own pitch glideMs later, as a Tokyo fall runs on into the
// mora after the accent: the word before keeps its pitch whole, so that a
// short mora's high or low is still heard.
//
// It moves the pitch by pitch-synchronous overlap-add (TD-PSOLA): the
// voice's periods are found around the step (autocorrelation for the
// period, then each period's peak), and laid out again closer together or
// further apart, each taken from the period nearest in time, with
// crossfades between them. The formants stay where they were, and so does
// every sample's time: the sound keeps its length exactly. After the
// glide its periods lie a fraction of a period off the original's; the
// sound runs on so up to the next quiet moment (a stop's closure, a pause;
// a long voiced stretch at most longestMs), where it crossfades back to
// the original unheard. Away from the glides the samples pass through
// unchanged.
//
// espeak-ng announces a word with the buffer it starts in, or earlier; a
// glide reaches back at most one period before its word. So only the last
// longestPeriod samples are held back before a step is known, and the
// first sound of a text comes with espeak-ng's first buffer as before.
// Around a step the sound is held until its quiet moment has come.
class Glide {
public:
    // How long the glide over a step of size semitones takes: as long as a
    // speaker takes at least, about a mora.
    static double glideMs(double size);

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

    // The pitch shift, in semitones, the glide gives the sound at sample x:
    // 0 away from the steps.
    double shiftAt(double x) const;

private:
    struct Step {
        double at;    // the sample the word starts at
        double size;  // semitones, up or down
        double width; // samples
        double pitch; // the word's, in semitones
    };
    int16_t sample(int64_t index) const;
    // The voice's period, in samples, over [from, to); 0 where it is not
    // voiced. With expected, only periods near it are looked for; without,
    // *half, when given, is set to half the period found where the voice
    // correlates nearly as well there, else 0.
    double periodOver(int64_t from, int64_t to, double expected, double* half = nullptr) const;
    // The largest magnitude in [from, to), about.
    int loudestIn(int64_t from, int64_t to) const;
    // The largest sample in [from, to).
    int64_t peakIn(int64_t from, int64_t to) const;
    // The analysis period's mark after mark, in [from, to): one period on,
    // where the voice's wave is most alike.
    int64_t nextMark(int64_t mark, int64_t from, int64_t to, double expected) const;
    // Writes out the glide of steps_[next_] and of any step that follows
    // within it, when all it needs has come (or final); false to wait.
    bool glide(bool final, std::vector<int16_t>& out);
    void copyUpTo(int64_t end, std::vector<int16_t>& out);
    void produce(bool final, std::vector<int16_t>& out);

    int rate_ = 0;
    int64_t longestPeriod_ = 0;
    std::vector<double> pitches_;
    size_t announced_ = 0;
    bool lost_ = false;
    double lastWord_ = 0; // where the word announced last starts
    std::vector<Step> steps_;
    size_t next_ = 0; // the first step not glided yet
    std::vector<int16_t> input_;
    int64_t inputBase_ = 0; // the synthesis's sample input_[0] holds
    int64_t received_ = 0;
    int64_t written_ = 0; // output and input keep time: both counts
    // The analysis periods' peaks, the output periods', and the analysis
    // period each output period is taken from.
    std::vector<int64_t> marks_, placed_, sources_;
    mutable std::vector<double> asDoubles_; // nextMark's samples, kept to spare an allocation a period
    // The periods around steps_[measured_], measured once it could be.
    size_t measured_ = SIZE_MAX;
    double before_ = 0, after_ = 0;
    // The search for steps_[searched_]'s quiet moment: the steps up to
    // last_ glide with it, their glides end at end_, the loudest sample
    // of its glide, and where the search has got to.
    size_t searched_ = SIZE_MAX, last_ = 0;
    double end_ = 0;
    int peak_ = 1;
    int64_t searchedTo_ = 0;
    // A period measured at a pitch: where to look for the others.
    double reference_ = 0, referencePitch_ = 0;
};
