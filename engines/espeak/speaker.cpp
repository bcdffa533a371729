// SPDX-License-Identifier: GPL-3.0-or-later
#include "speaker.h"

#include "sound_output.h"
#include "text_pieces.h"
#include "voice_mapping.h"

#include <cstdio>
#include <cstring>
#include <optional>


struct Speaker::Preparation {
    std::mutex mutex;
    std::condition_variable changed;
    bool wanted = false;    // a text waits for it
    bool abandoned = false; // the Speaker is closing
    bool done = false;
    std::unique_ptr<SpeechCore> core;
    std::unique_ptr<code_page_932::Decoder> decoder;

    bool isAbandoned()
    {
        const std::lock_guard lock(mutex);
        return abandoned;
    }
};

namespace {
// One preparation at a time in the process: espeak-ng's state is global,
// and an abandoned preparation may still be running when the library is
// opened again.
std::mutex preparing;
} // namespace

Speaker::Speaker(std::unique_ptr<SoundOutput> output, CoreLoader loadCore, size_t queueLimit)
    : preparation_(std::make_shared<Preparation>())
    , output_(std::move(output))
    , loadCore_(std::move(loadCore))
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
    {
        const std::lock_guard lock(preparation_->mutex);
        preparation_->abandoned = true;
    }
    preparation_->changed.notify_all();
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
    if (room(sizeof(Utterance) + text_pieces::Pieces::heldBytesOfCopy(size)))
        enqueue(chr, text_pieces::Pieces::copyCp932(text ? text : "", size));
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
        queue_.push_back({nextNumber_++, chr, std::move(text), voices_.at(static_cast<size_t>(chr)), generation_.load()});
        queuedBytes_ += queue_.back().cost();
    }
    {
        const std::lock_guard lock(preparation_->mutex);
        preparation_->wanted = true;
    }
    preparation_->changed.notify_all();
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

bool Speaker::cut(uint64_t generation) { return generation != generation_.load(); }

void Speaker::prepare(const std::shared_ptr<Preparation>& p, const CoreLoader& loadCore)
{
    {
        std::unique_lock lock(p->mutex);
        p->changed.wait_for(lock, preparationDelay, [&p] { return p->wanted || p->abandoned; });
        if (p->abandoned)
            return;
    }
    const std::lock_guard one(preparing);
    std::unique_ptr<SpeechCore> core = p->isAbandoned() ? nullptr : loadCore();
    if (core && !p->isAbandoned())
        core->prepare([&p] { return p->isAbandoned(); });
    auto decoder = std::make_unique<code_page_932::Decoder>();
    const std::lock_guard lock(p->mutex);
    if (p->abandoned)
        return; // the core goes with this thread
    p->core = std::move(core);
    p->decoder = std::move(decoder);
    p->done = true;
    p->changed.notify_all();
}

void Speaker::run()
{
    // Loading the core, and the dozens of libraries it brings, and its
    // preparing espeak-ng, MeCab, ICU and the voices take tens of
    // milliseconds of CPU just as the caller's window is being built and
    // painted: so they wait a moment, unless a text asks for them first.
    // They run at normal priority: at a lower one a busy machine starves
    // them for seconds, with the loader's lock held, and an unprivileged
    // thread cannot be raised again when a text comes. Their own thread,
    // detached, so that Close need not wait for a library being loaded.
    // The sound stream is opened here, not there.
    std::unique_ptr<SpeechCore> core;
    std::unique_ptr<code_page_932::Decoder> decoder;
    std::thread(&Speaker::prepare, preparation_, loadCore_).detach();
    {
        std::unique_lock lock(preparation_->mutex);
        preparation_->changed.wait(lock, [this] { return preparation_->done || preparation_->abandoned; });
        core = std::move(preparation_->core);
        decoder = std::move(preparation_->decoder);
    }
    const bool ready = core && core->ready() && decoder;
    if (ready) {
        std::unique_ptr<SoundOutput> device = output_ ? nullptr : core->soundDevice();
        if (device) {
            // Under the lock: Stop and Close interrupt it from other threads.
            const std::lock_guard lock(mutex_);
            output_ = std::move(device);
        }
        output_->prepare(core->sampleRate());
    }
    // Room for the largest text the queue takes, faulted in here rather
    // than in the caller's TARV_Speech.
    if (ready)
        text_pieces::Pieces::keepSpareCopy(queueLimit_);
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
        if (ready)
            say(*utterance, *core, *decoder);
        // A long text is let go outside the lock.
        utterance.reset();
        const std::lock_guard lock(mutex_);
        speaking_ = false;
    }
    const std::lock_guard lock(mutex_);
    output_.reset();
}

void Speaker::say(Utterance& u, SpeechCore& core, code_page_932::Decoder& decoder)
{
    if (cut(u.generation))
        return;
    SoundOutput& output = *output_;
    if (!output.begin(u.number, u.chr, core.sampleRate()))
        return;
    const std::function<bool()> stopped = [this, &u] { return cut(u.generation); };
    bool taken = true;
    for (std::string_view piece; taken && !stopped() && !(piece = u.text.next(decoder)).empty();)
        taken = core.speak(piece, u.chr, u.voice, output, stopped);
    output.end(stopped());
}
