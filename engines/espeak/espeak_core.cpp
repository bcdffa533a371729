// SPDX-License-Identifier: GPL-3.0-or-later
// The speech core over espeak-ng, with MeCab's reading in front of it.
#include "accent_phrases.h"
#include "audio_device.h"
#include "bundled_folder.h"
#include "glide.h"
#include "japanese_reading.h"
#include "sound_output.h"
#include "speech_core.h"
#include "voice_mapping.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int characters = 2;
// Each character's espeak-ng voice: Japanese, with a variant of its own,
// and English with the same variant for Latin words. Our own files of
// them, beside the library, leave out espeak-ng's flutter, whose phase
// runs on from one utterance to the next: with them the same text sounds
// the same whatever was said before. espeak-ng's own are the fallback.
constexpr const char* steadyVoiceNames[characters] = {"tarvw/ja-0", "tarvw/ja-1"};
constexpr const char* steadyEnglishVoiceNames[characters] = {"tarvw/en-0", "tarvw/en-1"};
constexpr const char* stockVoiceNames[characters] = {"ja+m3", "ja+f4"};
constexpr const char* stockEnglishVoiceNames[characters] = {"en+m3", "en+f4"};
const char* const* voiceNames = stockVoiceNames;
const char* const* englishVoiceNames = stockEnglishVoiceNames;
// espeak-ng's pitch range: its default, and how much of it is left under
// the pitch accent.
constexpr int defaultRange = 50, accentRange = 20;
// espeak-ng ends a word at each pitch command and lengthens its last
// syllable: a faster rate keeps the speed the bar set.
constexpr double accentRate = 1.18;

// What the synthesis callback needs, passed to it as the synthesis's
// user_data; it runs on the thread that synthesises.
struct Synthesis {
    SoundOutput* output = nullptr; // none: the sound is thrown away
    float left = 0, right = 0;
    const std::function<bool()>& cut;
    std::vector<int16_t>& frames;
    bool refused = false; // the output took no more
    Glide* glide = nullptr;   // the accent's steps made glides
    std::vector<int16_t>* glided = nullptr;
};

int16_t scaled(int16_t sample, float gain) { return static_cast<int16_t>(static_cast<float>(sample) * gain); }

bool send(Synthesis& s, const int16_t* samples, size_t count)
{
    if (count == 0)
        return true;
    s.frames.resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
        s.frames[2 * i] = scaled(samples[i], s.left);
        s.frames[2 * i + 1] = scaled(samples[i], s.right);
    }
    s.refused = !s.output->write(s.frames.data(), count);
    return !s.refused;
}

// The glide hands on a glide's sound at once, a few hundred ms at a time:
// written in pieces of espeak-ng's own buffers' size, with Stop and Close
// asked between them, as between espeak-ng's buffers.
bool sendInPieces(Synthesis& s, const int16_t* samples, size_t count)
{
    constexpr size_t piece = 1024;
    for (size_t at = 0; at < count; at += piece)
        if ((at > 0 && s.cut()) || !send(s, samples + at, std::min(piece, count - at)))
            return false;
    return true;
}

// Every call carries at least the list's end, which holds the user_data too.
int onSamples(short* samples, int count, espeak_EVENT* events)
{
    Synthesis& s = *static_cast<Synthesis*>(events->user_data);
    // 1 aborts the synthesis: Stop and Close are heard within one buffer.
    if (s.refused || s.cut())
        return 1;
    if (s.glide)
        for (const espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e)
            // espeak-ng may end with a word of no text: nothing is said.
            if (e->type == espeakEVENT_WORD && e->length > 0)
                s.glide->word(e->sample);
    if (!samples || count <= 0 || !s.output)
        return 0;
    if (s.glide) {
        s.glided->clear();
        s.glide->take(samples, static_cast<size_t>(count), *s.glided);
        return sendInPieces(s, s.glided->data(), s.glided->size()) ? 0 : 1;
    }
    return send(s, samples, static_cast<size_t>(count)) ? 0 : 1;
}

void synthesise(const std::string& text, Synthesis& s, unsigned flags = 0)
{
    espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | flags, nullptr, &s);
}

// espeak-ng is set up once per process and never torn down: its
// espeak_ng_Terminate can hang on a lost wake-up of its own queue thread,
// which it starts even for synchronous output. The libraries are linked
// -z nodelete, so that thread's code stays mapped after dlclose.
espeak_ng_STATUS startEspeak()
{
    static const espeak_ng_STATUS status = [] {
        const std::filesystem::path data = bundledPath("espeak-ng-data", [](const std::filesystem::path& folder) {
            std::error_code error;
            return std::filesystem::exists(folder / "phontab", error) &&
                   std::filesystem::exists(folder / "voices" / steadyVoiceNames[0], error);
        });
        if (data.empty())
            std::fprintf(stderr, "libtarvw: no espeak-ng-data folder beside the library; with espeak-ng's own voices "
                                 "the pitch wanders from one utterance to the next\n");
        else {
            voiceNames = steadyVoiceNames;
            englishVoiceNames = steadyEnglishVoiceNames;
        }
        espeak_ng_InitializePath(data.empty() ? nullptr : data.c_str());
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS result = espeak_ng_Initialize(&context);
        // 20 ms buffers: the callback, which checks for Stop, comes that often.
        if (result == ENS_OK)
            result = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 20, nullptr);
        if (result != ENS_OK) {
            char message[512];
            espeak_ng_GetStatusCodeMessage(result, message, sizeof message);
            std::fprintf(stderr, "libtarvw: espeak-ng: %s; speech is dropped\n", message);
            espeak_ng_ClearErrorContext(&context);
        }
        espeak_SetSynthCallback(onSamples);
        return result;
    }();
    return status;
}

class EspeakCore : public SpeechCore {
public:
    explicit EspeakCore(bool accents)
        : accents_(accents)
    {
    }

    void prepare(const std::function<bool()>& cut) override
    {
        ready_ = startEspeak() == ENS_OK;
        reading_ = std::make_unique<JapaneseReading>(accents_);
        if (!reading_->ready())
            std::fprintf(stderr, "libtarvw: %s; such text is not read\n", reading_->error().c_str());
        else if (accents_ && !reading_->accents() && !reading_->accentError().empty())
            std::fprintf(stderr, "libtarvw: %s; speaking without pitch accent\n", reading_->accentError().c_str());
        else if (accents_ && !reading_->accents())
            std::fprintf(stderr, "libtarvw: no accent dictionary (naist-jdic) beside the library; speaking without "
                                 "pitch accent\n");
        reading_->read("12月1日、NHKのﾆｭｰｽ");
        if (!ready_)
            return;
        // Both voices' files and a synthesis with each, which the first
        // utterance would otherwise wait for.
        Synthesis s{nullptr, 0, 0, cut, frames_};
        for (const int chr : {1, 0}) {
            espeak_SetVoiceByName(voiceNames[chr]);
            synthesise("ア", s);
        }
    }

    bool ready() const override { return ready_; }
    int sampleRate() const override { return espeak_ng_GetSampleRate(); }
    std::unique_ptr<SoundOutput> soundDevice() override { return std::make_unique<AudioDevice>(); }

    bool speak(std::string_view piece, int chr, const VoiceSettings& settings, SoundOutput& output,
               const std::function<bool()>& cut) override
    {
        using namespace voice_mapping;
        Synthesis s{&output, gain(settings.left), gain(settings.right), cut, frames_};
        for (const JapaneseReading::Run& run : reading_->readRuns(piece)) {
            const accent_phrases::EspeakText said =
                run.phrases.empty() ? accent_phrases::EspeakText{run.text, espeakPitch(settings.pitch), 0, {}}
                                    : accent_phrases::espeakText(run.phrases, espeakPitch(settings.pitch),
                                                                 static_cast<int>(wordsPerMinute(settings.speed) * accentRate));
            // The voice is loaded again for every run, at the pitch its
            // first sound is said at (a tenth of a millisecond): espeak-ng
            // fits the formants to the pitch only as it loads a voice or
            // meets a pitch command, and clears the echo the run before
            // left only then. Else what was said before changes the run.
            espeak_SetParameter(espeakPITCH, said.pitch, 0);
            espeak_SetVoiceByName(run.english ? englishVoiceNames[chr] : voiceNames[chr]);
            espeak_SetParameter(espeakVOLUME, 100, 0);
            if (run.phrases.empty()) {
                espeak_SetParameter(espeakRATE, wordsPerMinute(settings.speed), 0);
                espeak_SetParameter(espeakRANGE, defaultRange, 0);
                synthesise(run.text, s);
            } else {
                espeak_SetParameter(espeakRATE, said.rate, 0);
                // The accent's tones carry the melody; espeak-ng's own, kept
                // low, only keeps them from sounding sung.
                espeak_SetParameter(espeakRANGE, accentRange, 0);
                glide_.start(sampleRate(), said.wordPitches);
                s.glide = &glide_;
                s.glided = &glided_;
                synthesise(said.text, s, espeakPHONEMES);
                s.glide = nullptr;
                if (!s.refused && !cut()) {
                    glided_.clear();
                    glide_.finish(glided_);
                    sendInPieces(s, glided_.data(), glided_.size());
                }
            }
            if (s.refused || cut())
                break;
        }
        return !s.refused;
    }

private:
    const bool accents_;
    bool ready_ = false;
    std::unique_ptr<JapaneseReading> reading_;
    std::vector<int16_t> frames_;
    Glide glide_;
    std::vector<int16_t> glided_;
};

} // namespace

std::unique_ptr<SpeechCore> makeEspeakCore(bool accents) { return std::make_unique<EspeakCore>(accents); }

extern "C" __attribute__((visibility("default"))) SpeechCore* tarvw_espeak_core()
{
    return makeEspeakCore().release();
}
