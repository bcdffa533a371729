// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech_engine.h"

#include "call_trace.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace {

#if !defined(_WIN32)
// The first libtarvw.so, of any kind, in the folders of LD_LIBRARY_PATH, in
// the loader's order. An empty entry is the current folder to the loader.
std::optional<std::filesystem::path> firstOnLibraryPath(const std::string& name)
{
    const char* value = std::getenv("LD_LIBRARY_PATH");
    if (!value)
        return std::nullopt;
    std::string_view rest = value;
    while (true) {
        const auto end = rest.find_first_of(":;");
        const std::string_view folder = rest.substr(0, end);
        const std::filesystem::path candidate =
            std::filesystem::path(folder.empty() ? "." : std::string(folder)) / name;
        std::error_code error;
        const auto status = std::filesystem::symlink_status(candidate, error);
        if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(candidate, error))
            return std::filesystem::absolute(candidate, error).lexically_normal();
        if (end == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}
#endif

} // namespace

bool SpeechEngine::fail(const std::string& file, std::string reason)
{
    // dlerror() often starts with the name already; say it once.
    if (reason.starts_with(file + ": "))
        reason.erase(0, file.size() + 2);
    error_ = file + ": " + reason;
    return false;
}

bool SpeechEngine::load(const std::string& name)
{
    const bool loaded = library_.open(name);
    path_ = loaded ? library_.path() : name;
#if !defined(_WIN32)
    if (name.find('/') == std::string::npos) {
        if (const auto meant = firstOnLibraryPath(name)) {
            std::error_code error;
            if (!loaded || !std::filesystem::equivalent(*meant, path_, error)) {
                // Load it by path, once, for the loader's own reason.
                SharedLibrary probe;
                const std::string file = meant->string();
                path_ = file;
                return fail(file, probe.open(file) ? "passed over by the dynamic linker" : probe.error());
            }
        }
    }
#endif
    return loaded || fail(name, library_.error());
}

template <class Fn, class... Args>
auto SpeechEngine::traced(Entry<Fn>& entry, Args... args)
{
    using Result = std::invoke_result_t<Fn, Args...>;
    const CallTrace::Argument arguments[sizeof...(Args) + 1] = {CallTrace::argument(args)...};
    const CallTrace::Call call = trace_->begin(entry.name, std::span(arguments, sizeof...(Args)));
    if (!entry.address) {
        trace_->missing(call);
        return Result();
    }
    if constexpr (std::is_void_v<Result>) {
        entry.address(args...);
        trace_->end(call, std::nullopt);
    } else {
        const Result result = entry.address(args...);
        trace_->end(call, result);
        return result;
    }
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
                     (library_.isOpen() ? path_ : path_ + " (not loaded)");
            if (onMissingEntry_)
                onMissingEntry_(error_);
        }
    }
    if (trace_) [[unlikely]]
        return traced(entry, args...);
    if (!entry.address)
        return Result(); // nothing, or 0
    return entry.address(args...);
}

bool SpeechEngine::hasEntryPoint(const char* name) { return library_.isOpen() && library_.symbol(name) != nullptr; }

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
int32_t SpeechEngine::GetNotifyStatus() { return call(TARV_GetNotifyStatus); }
