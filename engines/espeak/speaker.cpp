// SPDX-License-Identifier: GPL-3.0-or-later
#include "speaker.h"

#include "japanese_reading.h"
#include "sound_output.h"
#include "text_pieces.h"
#include "voice_mapping.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Each character's espeak-ng voice: Japanese, with a variant of its own,
// and English with the same variant for Latin words.
constexpr const char* voiceNames[Speaker::characters] = {"ja+m3", "ja+f4"};
constexpr const char* englishVoiceNames[Speaker::characters] = {"en+m3", "en+f4"};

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

Speaker::Speaker(std::unique_ptr<SoundOutput> output, size_t queueLimit)
    : output_(std::move(output))
    , queueLimit_(queueLimit)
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

size_t Speaker::costOf(size_t size) { return sizeof(Utterance) + text_pieces::Pieces::heldBytes(size); }

bool Speaker::room(size_t cost)
{
    const std::lock_guard lock(mutex_);
    if (queuedBytes_ + cost <= queueLimit_)
        return true;
    const bool first = !dropping_;
    dropping_ = true;
    if (first)
        std::fprintf(stderr, "libtarvw: more than %zu MiB of text waiting to be spoken; further text is dropped\n",
                     queueLimit_ >> 20);
    return false;
}

void Speaker::speak(int chr, const char* text)
{
    const size_t size = text ? std::strlen(text) : 0;
    // Checked before copying, so that a dropped text costs nothing. Only
    // the copy is made here: the speech thread decodes as it speaks.
    if (room(costOf(size)))
        enqueue(chr, text_pieces::Pieces::fromCp932(std::string(text ? text : "", size)));
}

void Speaker::speakUtf8(int chr, std::string text)
{
    if (room(costOf(text.capacity())))
        enqueue(chr, text_pieces::Pieces::fromUtf8(std::move(text)));
}

void Speaker::enqueue(int chr, text_pieces::Pieces text)
{
    {
        const std::lock_guard lock(mutex_);
        dropping_ = false;
        queue_.push_back({nextNumber_++, chr, std::move(text), voices_.at(static_cast<size_t>(chr)), generation_});
        queuedBytes_ += queue_.back().cost();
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

// What the first utterance would otherwise wait for: both voices' files
// and a synthesis with each. Character 0's voice is left loaded, as it
// speaks first.
void Speaker::prepareVoices()
{
    Synthesis s{nullptr, 0, 0, [this] { return cut(0) ; }, {}};
    synthesis = &s;
    for (const int chr : {1, 0}) {
        espeak_SetVoiceByName(voiceNames[chr]);
        synthesise("ア");
    }
    synthesis = nullptr;
    voiceLoaded_ = 0;
}

void Speaker::run()
{
    // Loading espeak-ng, MeCab, ICU and the voices takes tens of
    // milliseconds of CPU just as the caller's window is being built and
    // painted. It runs on a thread of its own at the lowest priority, so
    // that on a busy machine it gives way to them; the speech thread waits
    // for it and speaks at normal priority. The sound stream is opened here,
    // not there: its server connection's threads would inherit the low
    // priority.
    espeak_ng_STATUS status = ENS_OK;
    std::unique_ptr<text_pieces::Cp932Decoder> decoder;
    std::unique_ptr<JapaneseReading> reading;
    std::thread([&] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
        status = startEspeak();
        espeak_SetSynthCallback(onSamples);
        decoder = std::make_unique<text_pieces::Cp932Decoder>();
        reading = std::make_unique<JapaneseReading>();
        if (!reading->ready())
            std::fprintf(stderr, "libtarvw: %s; such text is not read\n", reading->error().c_str());
        reading->read("12月1日、NHKのﾆｭｰｽ");
        if (status == ENS_OK)
            prepareVoices();
    }).join();
    if (status == ENS_OK)
        output_->prepare(espeak_ng_GetSampleRate());
    {
        const std::lock_guard lock(mutex_);
        prepared_ = true;
    }

    for (;;) {
        std::optional<Utterance> utterance;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_)
                break;
            utterance.emplace(std::move(queue_.front()));
            queue_.pop_front();
            queuedBytes_ -= utterance->cost();
            speaking_ = true;
        }
        if (status == ENS_OK)
            say(*utterance, *reading, *decoder);
        // A long text is let go outside the lock.
        utterance.reset();
        const std::lock_guard lock(mutex_);
        speaking_ = false;
    }
    const std::lock_guard lock(mutex_);
    output_.reset();
}

void Speaker::say(Utterance& u, JapaneseReading& reading, text_pieces::Cp932Decoder& decoder)
{
    using namespace voice_mapping;
    if (cut(u.generation))
        return;
    SoundOutput& output = *output_;
    if (!output.begin(u.number, u.chr, espeak_ng_GetSampleRate()))
        return;
    Synthesis s{&output, gain(u.voice.left), gain(u.voice.right), [this, &u] { return cut(u.generation); }, {}};
    synthesis = &s;
    for (std::string_view piece; !s.refused && !cut(u.generation) && !(piece = u.text.next(decoder)).empty();) {
        for (const JapaneseReading::Run& run : reading.readRuns(piece)) {
            // Loading a voice reads its files: only when it changes.
            const int voice = run.english ? characters + u.chr : u.chr;
            if (voice != voiceLoaded_) {
                espeak_SetVoiceByName(run.english ? englishVoiceNames[u.chr] : voiceNames[u.chr]);
                voiceLoaded_ = voice;
            }
            espeak_SetParameter(espeakRATE, wordsPerMinute(u.voice.speed), 0);
            espeak_SetParameter(espeakPITCH, espeakPitch(u.voice.pitch), 0);
            espeak_SetParameter(espeakVOLUME, 100, 0);
            synthesise(run.text);
            if (s.refused || cut(u.generation))
                break;
        }
    }
    synthesis = nullptr;
    output.end(cut(u.generation));
}
