// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
    struct Voice {
        int32_t left = 0, right = 0, speed = 0, pitch = 0;
    };
    static constexpr int characters = 2;
    // Text waiting to be spoken, in bytes; more is dropped.
    static constexpr size_t defaultQueueLimit = size_t{8} << 20;

    // Starts the speech thread, which loads espeak-ng and MeCab, both
    // voices and output's sound stream, and then owns output.
    // accents: speak with pitch accent (see JapaneseReading); off only to
    // measure what it costs.
    explicit Speaker(std::unique_ptr<SoundOutput> output, size_t queueLimit = defaultQueueLimit, bool accents = true);
    // Stops, and joins the speech thread.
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
        int number = 0;
        int chr = 0;
        std::string text;
        bool utf8 = false;
        Voice voice;
        uint64_t generation = 0;
    };
    void enqueue(int chr, std::string text, bool utf8);
    void run();
    void prepare();
    void say(Utterance& utterance, class JapaneseReading& reading);
    bool cut(uint64_t generation);

    std::unique_ptr<SoundOutput> output_;
    const size_t queueLimit_;
    const bool accents_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Utterance> queue_;
    size_t queuedBytes_ = 0;
    bool dropping_ = false;
    std::array<Voice, characters> voices_{};
    uint64_t generation_ = 0;
    int nextNumber_ = 1;
    bool speaking_ = false;
    bool prepared_ = false;
    bool quit_ = false;
    int voiceLoaded_ = -1; // speech thread only: chr, or characters + chr for English
    std::thread thread_;
};
