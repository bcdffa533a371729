// SPDX-License-Identifier: GPL-3.0-or-later
#include "speaker.h"

#include "accent_phrases.h"
#include "japanese_reading.h"
#include "sound_output.h"
#include "text_pieces.h"
#include "voice_mapping.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Each character's espeak-ng voice: Japanese, with a variant of its own,
// and English with the same variant for Latin words.
constexpr const char* voiceNames[Speaker::characters] = {"ja+m3", "ja+f4"};
constexpr const char* englishVoiceNames[Speaker::characters] = {"en+m3", "en+f4"};
// espeak-ng's pitch range: its default, and how much of it is left under
// the pitch accent.
constexpr int defaultRange = 50, accentRange = 20;
constexpr double accentRate = 1.18;

// What the synthesis callback needs; espeak-ng's callback has no context
// argument of its own and runs on the speech thread.
struct Synthesis {
    SoundOutput* output; // none: the sound is thrown away
    float left, right;
    std::function<bool()> cut;
    std::vector<int16_t> frames;
    bool refused = false; // the output took no more
};
thread_local Synthesis* synthesis = nullptr;

int16_t scaled(int16_t sample, float gain) { return static_cast<int16_t>(static_cast<float>(sample) * gain); }

int onSamples(short* samples, int count, espeak_EVENT*)
{
    Synthesis& s = *synthesis;
    // 1 aborts the synthesis: Stop and Close are heard within one buffer.
    if (s.refused || s.cut())
        return 1;
    if (!samples || count <= 0 || !s.output)
        return 0;
    s.frames.resize(static_cast<size_t>(count) * 2);
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        s.frames[2 * i] = scaled(samples[i], s.left);
        s.frames[2 * i + 1] = scaled(samples[i], s.right);
    }
    if (!s.output->write(s.frames.data(), static_cast<size_t>(count))) {
        s.refused = true;
        return 1;
    }
    return 0;
}

void synthesise(const std::string& text)
{
    espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
}

} // namespace

Speaker::Speaker(std::unique_ptr<SoundOutput> output, size_t queueLimit, bool accents)
    : output_(std::move(output))
    , queueLimit_(queueLimit)
    , accents_(accents)
{
    using namespace voice_mapping;
    voices_.fill({defaultVolume, defaultVolume, defaultSpeed, defaultPitch});
    thread_ = std::thread(&Speaker::run, this);
}

Speaker::~Speaker()
{
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        ++generation_;
        queue_.clear();
        queuedBytes_ = 0;
        // Under the lock: the speech thread lets go of output_ only under
        // it, after it has seen quit_.
        if (output_)
            output_->interrupt();
    }
    wake_.notify_all();
    thread_.join();
}

Speaker::Voice Speaker::voice(int chr)
{
    const std::lock_guard lock(mutex_);
    return voices_.at(static_cast<size_t>(chr));
}

void Speaker::setVolume(int chr, int32_t left, int32_t right)
{
    const std::lock_guard lock(mutex_);
    voices_.at(static_cast<size_t>(chr)).left = left;
    voices_.at(static_cast<size_t>(chr)).right = right;
}

void Speaker::setSpeed(int chr, int32_t speed)
{
    const std::lock_guard lock(mutex_);
    voices_.at(static_cast<size_t>(chr)).speed = speed;
}

void Speaker::setPitch(int chr, int32_t pitch)
{
    const std::lock_guard lock(mutex_);
    voices_.at(static_cast<size_t>(chr)).pitch = pitch;
}

void Speaker::speak(int chr, const char* text)
{
    const size_t size = text ? std::strlen(text) : 0;
    {
        // Checked before copying, so that a dropped text costs nothing.
        const std::lock_guard lock(mutex_);
        if (queuedBytes_ + size > queueLimit_) {
            const bool first = !dropping_;
            dropping_ = true;
            if (first)
                std::fprintf(stderr, "libtarvw: more than %zu MiB of text waiting to be spoken; further text is dropped\n",
                             queueLimit_ >> 20);
            return;
        }
    }
    enqueue(chr, std::string(text ? text : "", size), false);
}

void Speaker::speakUtf8(int chr, std::string text) { enqueue(chr, std::move(text), true); }

void Speaker::enqueue(int chr, std::string text, bool utf8)
{
    {
        const std::lock_guard lock(mutex_);
        dropping_ = false;
        queuedBytes_ += text.size();
        queue_.push_back({nextNumber_++, chr, std::move(text), utf8, voices_.at(static_cast<size_t>(chr)), generation_});
    }
    wake_.notify_one();
}

void Speaker::stop()
{
    const std::lock_guard lock(mutex_);
    ++generation_;
    queue_.clear();
    queuedBytes_ = 0;
    if (output_)
        output_->interrupt();
}

bool Speaker::busy()
{
    const std::lock_guard lock(mutex_);
    return speaking_ || !queue_.empty();
}

bool Speaker::prepared()
{
    const std::lock_guard lock(mutex_);
    return prepared_;
}

bool Speaker::cut(uint64_t generation)
{
    const std::lock_guard lock(mutex_);
    return generation != generation_;
}

// espeak-ng is set up once per process and never torn down: its
// espeak_ng_Terminate can hang on a lost wake-up of its own queue thread,
// which it starts even for synchronous output. The library is linked
// -z nodelete, so that thread's code stays mapped after dlclose.
static espeak_ng_STATUS startEspeak()
{
    static const espeak_ng_STATUS status = [] {
        espeak_ng_InitializePath(nullptr);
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
        return result;
    }();
    return status;
}

// Everything the first utterance would otherwise wait for: both voices'
// files and a synthesis with each, the reading's dictionaries, and the
// sound stream. Character 0's voice is left loaded, as it speaks first.
void Speaker::prepare()
{
    Synthesis s{nullptr, 0, 0, [this] { return cut(0) ; }, {}};
    synthesis = &s;
    for (const int chr : {1, 0}) {
        espeak_SetVoiceByName(voiceNames[chr]);
        synthesise("ア");
    }
    synthesis = nullptr;
    voiceLoaded_ = 0;
    output_->prepare(espeak_ng_GetSampleRate());
}

void Speaker::run()
{
    const espeak_ng_STATUS status = startEspeak();
    espeak_SetSynthCallback(onSamples);
    JapaneseReading reading(accents_);
    if (!reading.ready())
        std::fprintf(stderr, "libtarvw: %s; such text is not read\n", reading.error().c_str());
    else if (accents_ && !reading.accents())
        std::fprintf(stderr, "libtarvw: no accent dictionary (naist-jdic) beside the library; speaking without pitch accent\n");
    reading.read("12月1日、NHKのﾆｭｰｽ");
    if (status == ENS_OK)
        prepare();
    {
        const std::lock_guard lock(mutex_);
        prepared_ = true;
    }

    for (;;) {
        Utterance utterance;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_)
                break;
            utterance = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= utterance.text.size();
            speaking_ = true;
        }
        if (status == ENS_OK)
            say(utterance, reading);
        const std::lock_guard lock(mutex_);
        speaking_ = false;
    }
    const std::lock_guard lock(mutex_);
    output_.reset();
}

void Speaker::say(Utterance& u, JapaneseReading& reading)
{
    using namespace voice_mapping;
    if (cut(u.generation))
        return;
    SoundOutput& output = *output_;
    if (!output.begin(u.number, u.chr, espeak_ng_GetSampleRate()))
        return;
    // The code page 932 copy is let go as soon as it is decoded: a long
    // text is then held once, not twice.
    const std::string text = u.utf8 ? std::move(u.text) : reading.decode(u.text.c_str());
    std::string().swap(u.text);
    Synthesis s{&output, gain(u.voice.left), gain(u.voice.right), [this, &u] { return cut(u.generation); }, {}};
    synthesis = &s;
    for (size_t at = 0; at < text.size() && !s.refused && !cut(u.generation);) {
        for (const JapaneseReading::Run& run : reading.readRuns(text_pieces::next(text, &at))) {
            // Loading a voice reads its files: only when it changes.
            const int voice = run.english ? characters + u.chr : u.chr;
            if (voice != voiceLoaded_) {
                espeak_SetVoiceByName(run.english ? englishVoiceNames[u.chr] : voiceNames[u.chr]);
                voiceLoaded_ = voice;
            }
            espeak_SetParameter(espeakPITCH, espeakPitch(u.voice.pitch), 0);
            espeak_SetParameter(espeakVOLUME, 100, 0);
            if (run.phrases.empty()) {
                espeak_SetParameter(espeakRATE, wordsPerMinute(u.voice.speed), 0);
                espeak_SetParameter(espeakRANGE, defaultRange, 0);
                synthesise(run.text);
            } else {
                // espeak-ng ends a word at each pitch command and lengthens
                // its last syllable: a faster rate keeps the speed the bar set.
                const accent_phrases::EspeakText said = accent_phrases::espeakText(
                    run.phrases, espeakPitch(u.voice.pitch), static_cast<int>(wordsPerMinute(u.voice.speed) * accentRate));
                espeak_SetParameter(espeakRATE, said.rate, 0);
                espeak_SetParameter(espeakPITCH, said.pitch, 0);
                // The accent's tones carry the melody; espeak-ng's own, kept
                // low, only keeps them from sounding sung.
                espeak_SetParameter(espeakRANGE, accentRange, 0);
                synthesise(said.text);
            }
            if (s.refused || cut(u.generation))
                break;
        }
    }
    synthesis = nullptr;
    output.end(cut(u.generation));
}
