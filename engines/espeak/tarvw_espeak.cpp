// SPDX-License-Identifier: GPL-3.0-or-later
// libtarvw.so over espeak-ng: the entry points of tarvw.h.
#include "elf_check.h"
#include "speaker.h"
#include "speech_core.h"
#include "tarvw.h"
#include "wav_file.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <dlfcn.h>

namespace {

std::mutex lifecycle;
std::unique_ptr<Speaker> speaker; // open between TARV_Open and TARV_Close

bool isCharacter(int32_t chr) { return chr >= 0 && chr < Speaker::characters; }

// The core, with espeak-ng, MeCab, ICU and the sound libraries behind it,
// is a library of its own beside this one's file (links followed), loaded
// by the speech thread: so the caller's dlopen of this library maps and
// links none of them. An absolute path, so that no search and no change
// of the current folder can find another. Empty when unknown.
std::string corePath()
{
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&isCharacter), &self) == 0 || !self.dli_fname)
        return {};
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(self.dli_fname, nullptr), &std::free);
    if (!real)
        return {};
    const std::string here = real.get();
    return here.substr(0, here.rfind('/') + 1) + "libtarvw-espeak-core.so";
}

std::unique_ptr<SpeechCore> loadCore(const std::string& path)
{
    if (path.empty()) {
        std::fputs("libtarvw: cannot tell where this library is, to load its core; speech is dropped\n", stderr);
        return nullptr;
    }
    // Checked as the tool checks this library: a core cut short would be
    // mapped all the same and kill the process at its first touch, and one
    // built for another machine the loader calls missing.
    if (const std::string problem = elfProblem(path); !problem.empty()) {
        std::fprintf(stderr, "libtarvw: cannot load its core %s: %s; speech is dropped\n", path.c_str(),
                     problem.c_str());
        return nullptr;
    }
    void* core = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    const auto make = core ? reinterpret_cast<decltype(&tarvw_espeak_core)>(::dlsym(core, "tarvw_espeak_core")) : nullptr;
    if (!make) {
        std::fprintf(stderr, "libtarvw: cannot load its core: %s; speech is dropped\n", ::dlerror());
        return nullptr;
    }
    return std::unique_ptr<SpeechCore>(make());
}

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
        // Otherwise the core's sound device.
        const char* folder = std::getenv("TARVW_WAV_DIR");
        std::unique_ptr<SoundOutput> output;
        if (folder && *folder)
            output = std::make_unique<WavFile>(WavFile::numbered(folder));
        speaker = std::make_unique<Speaker>(std::move(output), [path = corePath()] { return loadCore(path); });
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
