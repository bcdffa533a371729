// SPDX-License-Identifier: GPL-3.0-or-later
#include "speech_engine.h"

#include "call_trace.h"

#include "call_in_flight.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#if !defined(_WIN32)
#include "elf_check.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#endif

namespace {

#if !defined(_WIN32)
namespace fs = std::filesystem;

// The folders the dynamic linker searches for a library this program
// loads, in its order, as the linker itself lists them: LD_LIBRARY_PATH
// (an empty entry is the current folder to it), the program's RUNPATH,
// the system's folders.
std::vector<fs::path> searchFolders()
{
    std::vector<fs::path> folders;
    void* program = dlopen(nullptr, RTLD_LAZY);
    Dl_serinfo size{};
    if (!program || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0)
        return folders;
    std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
    *info = size;
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, info) != 0 || dlinfo(program, RTLD_DI_SERINFO, info) != 0)
        return folders;
    for (unsigned i = 0; i < info->dls_cnt; ++i)
        folders.emplace_back(info->dls_serpath[i].dls_name);
    return folders;
}

// Below each folder the linker first looks in folders for the machine's
// features: glibc-hwcaps/<level>/, the best level first, then the older
// tls/ and platform folders. Whichever of them exist, then the folder.
std::vector<fs::path> placesIn(const fs::path& folder)
{
    std::vector<fs::path> places;
    std::error_code error;
    std::vector<fs::path> levels;
    for (fs::directory_iterator it(folder / "glibc-hwcaps", error), end; !error && it != end; it.increment(error))
        levels.push_back(it->path());
    std::sort(levels.rbegin(), levels.rend());
    places = levels;
    const auto* platform = reinterpret_cast<const char*>(getauxval(AT_PLATFORM));
    if (platform && *platform)
        places.push_back(folder / "tls" / platform);
    places.push_back(folder / "tls");
    if (platform && *platform)
        places.push_back(folder / platform);
    places.push_back(folder);
    return places;
}

// The first file of that name, of any kind, where the linker would look.
std::optional<fs::path> firstInSearch(const std::string& name)
{
    for (const fs::path& folder : searchFolders()) {
        for (const fs::path& place : placesIn(folder)) {
            const fs::path candidate = place / name;
            std::error_code error;
            if (fs::exists(fs::symlink_status(candidate, error)))
                return fs::absolute(candidate, error).lexically_normal();
        }
    }
    return std::nullopt;
}

// What keeps path from being loaded safely, if anything the loader would
// not say itself.
std::string unloadable(const fs::path& path)
{
    std::error_code error;
    if (fs::is_directory(path, error))
        return "a folder, not a library";
    return elfProblem(path.string());
}
#endif

bool isBareName(const std::string& value)
{
#if defined(_WIN32)
    return value.find_first_of("/\\:") == std::string::npos;
#else
    return value.find('/') == std::string::npos;
#endif
}

// A call's numbers and the length of its text, for call_in_flight.
struct Arguments {
    int32_t numbers[3] = {};
    int count = 0;
    long long textBytes = -1;
    void add(int32_t number)
    {
        if (count < 3)
            numbers[count++] = number;
    }
    void add(const char* text) { textBytes = text ? static_cast<long long>(std::strlen(text)) : 0; }
};

} // namespace

std::string SpeechEngine::asPath(const std::string& value)
{
    if (value.empty() || !isBareName(value))
        return value;
#if defined(_WIN32)
    return ".\\" + value;
#else
    return "./" + value;
#endif
}

bool SpeechEngine::fail(const std::string& file, std::string reason)
{
    // dlerror() often starts with the name already; say it once.
    if (reason.starts_with(file + ": "))
        reason.erase(0, file.size() + 2);
    failedFile_ = file;
    failureReason_ = reason;
    error_ = file + ": " + reason;
    return false;
}

bool SpeechEngine::load(const std::string& name)
{
#if !defined(_WIN32)
    if (isBareName(name)) {
        const auto meant = firstInSearch(name);
        if (meant) {
            if (const std::string problem = unloadable(*meant); !problem.empty()) {
                path_ = meant->string();
                return fail(path_, problem);
            }
        }
        const bool loaded = library_.open(name);
        path_ = loaded ? library_.path() : name;
        std::error_code error;
        if (meant && (!loaded || !fs::equivalent(*meant, path_, error))) {
            // Load it by path, once, for the loader's own reason.
            SharedLibrary probe;
            path_ = meant->string();
            return fail(path_, probe.open(path_) ? "passed over by the dynamic linker" : probe.error());
        }
        if (loaded)
            checkSignals("loading the library");
        return loaded || fail(name, library_.error());
    }
    if (const std::string problem = unloadable(name); !problem.empty()) {
        path_ = name;
        return fail(name, problem);
    }
#endif
    const bool loaded = library_.open(name);
    path_ = loaded ? library_.path() : name;
    if (loaded)
        checkSignals("loading the library");
    return loaded || fail(name, library_.error());
}

void SpeechEngine::keepSignalHandlers(SignalNoticeHandler handler)
{
    onSignalReplaced_ = std::move(handler);
    signals_.keep();
    guarding_ = true;
}

void SpeechEngine::checkSignals(const char* after)
{
    if (!guarding_)
        return;
    for (const std::string& name : signals_.restore()) {
        const std::string message = std::string(after) + " replaced the tool's handler of " + name +
                                    "; the tool put its own back";
        if (trace_)
            trace_->note(message);
        if (signalsReported_.insert(name).second && onSignalReplaced_)
            onSignalReplaced_(message);
    }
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
auto SpeechEngine::guarded(Entry<Fn>& entry, Args... args)
{
    Arguments kept;
    (kept.add(args), ...);
    call_in_flight::begin(entry.name, kept.numbers, kept.count, kept.textBytes);
    struct Landed {
        SpeechEngine& engine;
        const char* name;
        ~Landed()
        {
            call_in_flight::end();
            engine.checkSignals(name);
        }
    } landed{*this, entry.name};
    if (trace_) [[unlikely]]
        return traced(entry, args...);
    return entry.address(args...);
}

template <auto member, class... Args>
auto SpeechEngine::call(Args... args)
{
    auto& entry = this->*member;
    using Fn = decltype(entry.address);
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
    if (!entry.address) {
        if (trace_) [[unlikely]]
            return traced(entry, args...);
        return Result(); // nothing, or 0
    }
    return guarded(entry, args...);
}

bool SpeechEngine::hasEntryPoint(const char* name) { return library_.isOpen() && library_.symbol(name) != nullptr; }

#define TARVW_ENTRY(result, name, parameters, arguments, ...) \
    result SpeechEngine::name parameters { return call<&SpeechEngine::TARV_##name> arguments; }
#include "tarvw_entries.h"
#undef TARVW_ENTRY
