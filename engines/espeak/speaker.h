// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "speech_core.h"
#include "text_pieces.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class SoundOutput;

// The two characters' voices and a speech thread that speaks their texts in
// call order. Every espeak-ng and MeCab call happens on that thread, so the
// caller's thread only ever copies and queues. A text is read and spoken a
// piece at a time (text_pieces), so that the first sound of a long text
// comes as soon as a short one's and Stop or Close is never far from a
// check.
class Speaker {
public:
    using Voice = VoiceSettings;
    // Makes the core on the speech thread; nullptr when it cannot be had
    // (said on stderr), and then nothing is spoken.
    using CoreLoader = std::function<std::unique_ptr<SpeechCore>()>;
    static constexpr int characters = 2;
    // What the waiting texts may take in memory, in bytes, each text's
    // place in the queue counted with it; more is dropped.
    static constexpr size_t defaultQueueLimit = size_t{8} << 20;
    static constexpr std::chrono::milliseconds preparationDelay{250};

    // Starts the speech thread, which has the core loaded and prepared on
    // a thread of its own, opens the sound stream, and then owns output.
    // Without output, the sound goes to the core's sound device. The
    // preparation waits preparationDelay for the caller's window to be
    // built and painted, unless a text comes first.
    Speaker(std::unique_ptr<SoundOutput> output, CoreLoader loadCore, size_t queueLimit = defaultQueueLimit);
    // Stops, and joins the speech thread; a preparation in progress is
    // left to end on its own, unwaited for.
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    Voice voice(int chr);
    void setVolume(int chr, int32_t left, int32_t right);
    void setSpeed(int chr, int32_t speed);
    void setPitch(int chr, int32_t pitch);

    // Copies the NUL-terminated code page 932 text and queues it with chr's
    // settings as they are now. Past the queue's limit the text is dropped,
    // with one line on stderr for each run of dropped texts.
    void speak(int chr, const char* text);
    // The same for text that is UTF-8 already.
    void speakUtf8(int chr, std::string text);
    // Cuts the utterance in progress and drops the queued ones.
    void stop();
    // Anything being spoken or waiting to be.
    bool busy();
    // The speech thread has loaded everything it needs (or failed to).
    bool prepared();

private:
    struct Utterance {
        uint64_t number = 0;
        int chr = 0;
        text_pieces::Pieces text;
        Voice voice;
        uint64_t generation = 0;
        // What it takes while it waits; its text is not touched until it
        // is spoken.
        size_t cost() const { return sizeof(Utterance) + text.heldBytes(); }
    };
    // What a text of size bytes costs the queue.
    static size_t costOf(size_t size);
    // False, and one stderr line for a run of them, when cost is over the
    // limit.
    bool room(size_t cost);
    void enqueue(int chr, text_pieces::Pieces text);
    void run();
    void say(Utterance& utterance, SpeechCore& core, code_page_932::Decoder& decoder);
    bool cut(uint64_t generation);

    // What the preparing thread shares with the speech thread. It outlives
    // the Speaker when Close abandons a preparation in progress: loading a
    // library cannot be cut short, and Close does not wait for it.
    struct Preparation;
    static void prepare(const std::shared_ptr<Preparation>& preparation, const CoreLoader& loadCore);

    std::shared_ptr<Preparation> preparation_;
    std::unique_ptr<SoundOutput> output_; // set on the speech thread when the core's
    CoreLoader loadCore_;
    const size_t queueLimit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Utterance> queue_;
    size_t queuedBytes_ = 0;
    bool dropping_ = false;
    std::array<Voice, characters> voices_{};
    // Changed under mutex_; read without it by the speech thread, which asks
    // within synthesis: holding the lock there, it could be put off the
    // processor with it held and keep a caller's TARV_Speech waiting.
    std::atomic<uint64_t> generation_{0};
    uint64_t nextNumber_ = 1;
    bool speaking_ = false;
    bool prepared_ = false;
    bool quit_ = false;
    std::thread thread_;
};
