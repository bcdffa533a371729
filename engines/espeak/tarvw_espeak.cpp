// SPDX-License-Identifier: GPL-3.0-or-later
// libtarvw.so over espeak-ng: the entry points of tarvw.h.
#include "audio_device.h"
#include "speaker.h"
#include "tarvw.h"
#include "wav_file.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

std::mutex lifecycle;
std::unique_ptr<Speaker> speaker; // open between TARV_Open and TARV_Close

bool isCharacter(int32_t chr) { return chr >= 0 && chr < Speaker::characters; }

// Runs f on the open speaker; before TARV_Open and after TARV_Close, nothing.
template <class F>
auto withSpeaker(F f) -> decltype(f(*speaker))
{
    const std::lock_guard lock(lifecycle);
    if (!speaker)
        return decltype(f(*speaker))();
    return f(*speaker);
}

// The same, for a call about one character; another index does nothing.
template <class F>
auto withCharacter(int32_t chr, F f) -> decltype(f(*speaker))
{
    if (!isCharacter(chr))
        return decltype(f(*speaker))();
    return withSpeaker(f);
}

} // namespace

extern "C" {

TARV_API int32_t TARV_CALL TARV_Open(int32_t)
{
    const std::lock_guard lock(lifecycle);
    if (!speaker) {
        // TARVW_WAV_DIR: write each utterance there as a WAV file instead
        // of playing it (tests, machines without sound).
        const char* folder = std::getenv("TARVW_WAV_DIR");
        std::unique_ptr<SoundOutput> output;
        if (folder && *folder)
            output = std::make_unique<WavFile>(WavFile::numbered(folder));
        else
            output = std::make_unique<AudioDevice>();
        speaker = std::make_unique<Speaker>(std::move(output));
    }
    return 1;
}

TARV_API int32_t TARV_CALL TARV_GetVolume(int32_t chr)
{
    return withCharacter(chr, [chr](Speaker& s) { return s.voice(chr).left; });
}

TARV_API int32_t TARV_CALL TARV_GetSpeed(int32_t chr)
{
    return withCharacter(chr, [chr](Speaker& s) { return s.voice(chr).speed; });
}

TARV_API int32_t TARV_CALL TARV_GetPitch(int32_t chr)
{
    return withCharacter(chr, [chr](Speaker& s) { return s.voice(chr).pitch; });
}

TARV_API int32_t TARV_CALL TARV_SetVolume(int32_t chr, int32_t left, int32_t right)
{
    return withCharacter(chr, [=](Speaker& s) { s.setVolume(chr, left, right); return 1; });
}

TARV_API int32_t TARV_CALL TARV_SetSpeed(int32_t chr, int32_t speed)
{
    return withCharacter(chr, [=](Speaker& s) { s.setSpeed(chr, speed); return 1; });
}

TARV_API int32_t TARV_CALL TARV_SetPitch(int32_t chr, int32_t pitch)
{
    return withCharacter(chr, [=](Speaker& s) { s.setPitch(chr, pitch); return 1; });
}

TARV_API void TARV_CALL TARV_Speech(int32_t chr, const char* text)
{
    withCharacter(chr, [=](Speaker& s) { s.speak(chr, text); });
}

TARV_API void TARV_CALL TARV_Stop(void)
{
    withSpeaker([](Speaker& s) { s.stop(); });
}

TARV_API void TARV_CALL TARV_Close(void)
{
    std::unique_ptr<Speaker> closing;
    {
        const std::lock_guard lock(lifecycle);
        closing = std::move(speaker);
    }
    // Joined outside the lock, so a racing call finds the library closed
    // instead of waiting on it.
    closing.reset();
}

TARV_API int32_t TARV_CALL TARV_GetNotifyStatus(void)
{
    return withSpeaker([](Speaker& s) { return s.busy() ? 1 : 0; });
}

} // extern "C"
