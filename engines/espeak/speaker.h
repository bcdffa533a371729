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
// caller's thread only ever copies and queues.
class Speaker {
public:
    struct Voice {
        int32_t left = 0, right = 0, speed = 0, pitch = 0;
    };
    static constexpr int characters = 2;

    // Starts the speech thread, which loads espeak-ng and MeCab and then
    // owns output.
    explicit Speaker(std::unique_ptr<SoundOutput> output);
    // Stops, and joins the speech thread.
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    Voice voice(int chr);
    void setVolume(int chr, int32_t left, int32_t right);
    void setSpeed(int chr, int32_t speed);
    void setPitch(int chr, int32_t pitch);

    // Copies the NUL-terminated code page 932 text and queues it with chr's
    // settings as they are now.
    void speak(int chr, const char* text);
    // Cuts the utterance in progress and drops the queued ones.
    void stop();
    // Anything being spoken or waiting to be.
    bool busy();

private:
    struct Utterance {
        int number = 0;
        int chr = 0;
        std::string text;
        Voice voice;
        uint64_t generation = 0;
    };
    void run();
    void say(const Utterance& utterance);
    bool cut(uint64_t generation);

    std::unique_ptr<SoundOutput> output_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Utterance> queue_;
    std::array<Voice, characters> voices_{};
    uint64_t generation_ = 0;
    int nextNumber_ = 1;
    bool speaking_ = false;
    bool quit_ = false;
    int voiceLoaded_ = -1; // speech thread only
    std::thread thread_;
};
