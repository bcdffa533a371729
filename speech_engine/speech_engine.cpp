// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech_engine.h"

#include <type_traits>

bool SpeechEngine::load(const std::string& name)
{
    name_ = name;
    if (library_.open(name))
        return true;
    // dlerror() often starts with the name already; say it once.
    std::string reason = library_.error();
    if (reason.starts_with(name + ": "))
        reason.erase(0, name.size() + 2);
    error_ = name + ": " + reason;
    return false;
}

template <class Fn, class... Args>
auto SpeechEngine::call(Entry<Fn>& entry, Args... args)
{
    using Result = std::invoke_result_t<Fn, Args...>;
    if (!entry.lookedUp) {
        entry.lookedUp = true;
        entry.address = reinterpret_cast<Fn>(library_.symbol(entry.name));
        if (!entry.address) {
            error_ = std::string(entry.name) + ": no such entry point in " +
                     (library_.isOpen() ? name_ : std::string(libraryName) + " (not loaded)");
            if (onMissingEntry_)
                onMissingEntry_(error_);
        }
    }
    if (!entry.address) {
        if constexpr (std::is_void_v<Result>)
            return;
        else
            return Result{};
    }
    return entry.address(args...);
}

int32_t SpeechEngine::Open(int32_t window) { return call(TARV_Open, window); }
int32_t SpeechEngine::GetVolume(int32_t chr) { return call(TARV_GetVolume, chr); }
int32_t SpeechEngine::GetSpeed(int32_t chr) { return call(TARV_GetSpeed, chr); }
int32_t SpeechEngine::GetPitch(int32_t chr) { return call(TARV_GetPitch, chr); }
int32_t SpeechEngine::SetVolume(int32_t chr, int32_t left, int32_t right) { return call(TARV_SetVolume, chr, left, right); }
int32_t SpeechEngine::SetSpeed(int32_t chr, int32_t speed) { return call(TARV_SetSpeed, chr, speed); }
int32_t SpeechEngine::SetPitch(int32_t chr, int32_t pitch) { return call(TARV_SetPitch, chr, pitch); }
void SpeechEngine::Speech(int32_t chr, const char* text) { call(TARV_Speech, chr, text); }
void SpeechEngine::Stop() { call(TARV_Stop); }
void SpeechEngine::Close() { call(TARV_Close); }
