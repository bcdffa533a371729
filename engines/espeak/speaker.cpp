// SPDX-License-Identifier: GPL-3.0-or-later
#include "speaker.h"

#include "japanese_reading.h"
#include "sound_output.h"
#include "voice_mapping.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Each character's espeak-ng voice: Japanese, with a variant of its own.
constexpr const char* voiceNames[Speaker::characters] = {"ja+m3", "ja+f4"};

// What the synthesis callback needs; espeak-ng's callback has no context
// argument of its own and runs on the speech thread.
struct Synthesis {
    SoundOutput* output;
    float left, right;
    std::function<bool()> cut;
    std::vector<int16_t> frames;
};
thread_local Synthesis* synthesis = nullptr;

int16_t scaled(int16_t sample, float gain) { return static_cast<int16_t>(static_cast<float>(sample) * gain); }

int onSamples(short* samples, int count, espeak_EVENT*)
{
    Synthesis& s = *synthesis;
    if (s.cut())
        return 1; // abort the synthesis
    if (!samples || count <= 0)
        return 0;
    s.frames.resize(static_cast<size_t>(count) * 2);
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        s.frames[2 * i] = scaled(samples[i], s.left);
        s.frames[2 * i + 1] = scaled(samples[i], s.right);
    }
    s.output->write(s.frames.data(), static_cast<size_t>(count));
    return 0;
}

} // namespace

Speaker::Speaker(std::unique_ptr<SoundOutput> output)
    : output_(std::move(output))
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
    std::string copy(text ? text : "");
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back({nextNumber_++, chr, std::move(copy), voices_.at(static_cast<size_t>(chr)), generation_});
    }
    wake_.notify_one();
}

void Speaker::stop()
{
    const std::lock_guard lock(mutex_);
    ++generation_;
    queue_.clear();
}

bool Speaker::busy()
{
    const std::lock_guard lock(mutex_);
    return speaking_ || !queue_.empty();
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
        if (result == ENS_OK)
            result = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 50, nullptr);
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

void Speaker::run()
{
    const espeak_ng_STATUS status = startEspeak();
    espeak_SetSynthCallback(onSamples);
    JapaneseReading reading;
    if (!reading.ready())
        std::fprintf(stderr, "libtarvw: %s; kanji are not read\n", reading.error().c_str());

    for (;;) {
        Utterance utterance;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_)
                break;
            utterance = std::move(queue_.front());
            queue_.pop_front();
            speaking_ = true;
        }
        if (status == ENS_OK) {
            utterance.text = reading.read(reading.decode(utterance.text.c_str()));
            say(utterance);
        }
        const std::lock_guard lock(mutex_);
        speaking_ = false;
    }
    output_.reset();
}

void Speaker::say(const Utterance& u)
{
    using namespace voice_mapping;
    SoundOutput& output = *output_;
    if (!output.begin(u.number, u.chr, espeak_ng_GetSampleRate()))
        return;
    // Loading a voice reads its files: only when the character changes.
    if (u.chr != voiceLoaded_) {
        espeak_SetVoiceByName(voiceNames[u.chr]);
        voiceLoaded_ = u.chr;
    }
    espeak_SetParameter(espeakRATE, wordsPerMinute(u.voice.speed), 0);
    espeak_SetParameter(espeakPITCH, espeakPitch(u.voice.pitch), 0);
    espeak_SetParameter(espeakVOLUME, 100, 0);

    Synthesis s{&output, gain(u.voice.left), gain(u.voice.right), [this, &u] { return cut(u.generation); }, {}};
    synthesis = &s;
    espeak_Synth(u.text.c_str(), u.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    synthesis = nullptr;
    output.end(cut(u.generation));
}
