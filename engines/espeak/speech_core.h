// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class SoundOutput;

// One character's settings, as the library's entry points take them.
struct VoiceSettings {
    int32_t left = 0, right = 0, speed = 0, pitch = 0;
};

// What turns text into sound: espeak-ng, MeCab and ICU, and the system's
// sound output. It is apart from the queue and its thread (Speaker) so
// that libtarvw.so can load it, and the dozens of libraries it brings, on
// its speech thread rather than in the caller's dlopen.
class SpeechCore {
public:
    virtual ~SpeechCore() = default;

    // Loads espeak-ng, the reading's dictionaries and both voices; what
    // cannot be loaded is said on stderr. cut ends the voices' trial
    // synthesis early.
    virtual void prepare(const std::function<bool()>& cut) = 0;
    // espeak-ng started: there is something to speak with.
    virtual bool ready() const = 0;
    virtual int sampleRate() const = 0;
    // The system's default sound output.
    virtual std::unique_ptr<SoundOutput> soundDevice() = 0;
    // Reads one piece of UTF-8 (text_pieces) and speaks it into output with
    // chr's voice and settings; cut is asked at every buffer. False when
    // the output took no more.
    virtual bool speak(std::string_view piece, int chr, const VoiceSettings& settings, SoundOutput& output,
                       const std::function<bool()>& cut) = 0;
};

// The espeak-ng core, linked in. accents: speak with pitch accent (see
// JapaneseReading); off only to hear or measure what it does.
std::unique_ptr<SpeechCore> makeEspeakCore(bool accents = true);

// The same from the shared core beside libtarvw.so, by this name.
extern "C" SpeechCore* tarvw_espeak_core();
