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
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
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

// This program's dynamic linker, as its PT_INTERP names it.
std::string interpreter()
{
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            for (unsigned i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_INTERP)
                    *static_cast<std::string*>(out) =
                        reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            return 1; // the program comes first; the rest are libraries
        },
        &path);
    return path;
}

// The glibc-hwcaps subfolders the dynamic linker searches on this machine,
// in its order, as it lists them itself ("ld.so --help": "x86-64-v3
// (supported, searched)"): which it searches depends on the CPU and on
// GLIBC_TUNABLES, and a folder of any other name is never searched.
// Nothing when the linker cannot be asked.
std::optional<std::vector<std::string>> searchedHwcaps()
{
    const std::string linker = interpreter();
    int out[2];
    if (linker.empty() || ::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {const_cast<char*>(linker.c_str()), const_cast<char*>("--help"), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, linker.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got = 0; spawned == 0 && ((got = ::read(out[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR));)
        if (got > 0)
            text.append(buffer, static_cast<size_t>(got));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0)
        return std::nullopt;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const size_t section = text.find("Subdirectories of glibc-hwcaps directories, in priority order:\n");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || section == std::string::npos)
        return std::nullopt;
    std::vector<std::string> searched;
    std::istringstream lines(text.substr(text.find('\n', section) + 1));
    for (std::string line; std::getline(lines, line) && line.starts_with("  ");) {
        const size_t name = line.find_first_not_of(' ');
        const size_t end = line.find(' ', name);
        if (line.find("searched)", end) != std::string::npos)
            searched.push_back(line.substr(name, end - name));
    }
    return searched;
}

// Below each folder the linker first looks in folders for the machine's
// features: glibc-hwcaps/<level>/ for the levels it searches, the best
// first, then the older tls/ and platform folders. Whichever of them
// exist, then the folder.
std::vector<fs::path> placesIn(const fs::path& folder)
{
    static const std::optional<std::vector<std::string>> searched = searchedHwcaps();
    std::vector<fs::path> places;
    std::error_code error;
    if (searched) {
        for (const std::string& level : *searched)
            places.push_back(folder / "glibc-hwcaps" / level);
    } else {
        // The linker would not say: every level there, the best first by
        // name, as it orders them.
        std::vector<fs::path> levels;
        for (fs::directory_iterator it(folder / "glibc-hwcaps", error), end; !error && it != end; it.increment(error))
            levels.push_back(it->path());
        std::sort(levels.rbegin(), levels.rend());
        places = levels;
    }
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
        if (loaded) {
            lookUpEntryPoints();
            checkSignals("loading the library");
        }
        return loaded || fail(name, library_.error());
    }
    if (const std::string problem = unloadable(name); !problem.empty()) {
        path_ = name;
        return fail(name, problem);
    }
#endif
    const bool loaded = library_.open(name);
    path_ = loaded ? library_.path() : name;
    if (loaded) {
        lookUpEntryPoints();
        checkSignals("loading the library");
    }
    return loaded || fail(name, library_.error());
}

void SpeechEngine::lookUpEntryPoints()
{
    // All at once, as the library is loaded: a lookup takes the dynamic
    // linker's lock, which a thread of the library's that loads more of its
    // parts holds for as long as that takes (seconds on a busy machine), and
    // a lookup at the first call would freeze the window that long.
#define TARVW_ENTRY(result, entry, ...) \
    TARV_##entry.address = reinterpret_cast<decltype(TARV_##entry.address)>(                                  \
        library_.entryPoint(TARV_##entry.name, TARV_##entry.stackBytes, TARV_##entry.exportedAs));
#include "tarvw_entries.h"
#undef TARVW_ENTRY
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
        if (!entry.address) {
            error_ = std::string(entry.name) + ": no such entry point in " +
                     (library_.isOpen() ? path_ : path_ + " (not loaded)");
            if (onMissingEntry_)
                onMissingEntry_(error_);
        } else if (trace_ && entry.exportedAs != entry.name) {
            trace_->note(std::string(entry.name) + " is exported as " + entry.exportedAs);
        }
    }
    if (!entry.address) {
        if (trace_) [[unlikely]]
            return traced(entry, args...);
        return Result(); // nothing, or 0
    }
    return guarded(entry, args...);
}

bool SpeechEngine::hasEntryPoint(const char* name) { return !exportedName(name).empty(); }

std::string SpeechEngine::exportedName(const char* name)
{
    std::string foundAs;
    const tarvw::EntryPoint* entry = tarvw::entryPoint(name);
    if (library_.isOpen())
        library_.entryPoint(name, entry ? entry->stackBytes : 0, foundAs);
    return foundAs;
}

template <class Call>
auto SpeechEngine::run(Call made)
{
    using Result = std::invoke_result_t<Call>;
    if constexpr (std::is_void_v<Result>) {
        runner_([&made] { made(); });
    } else {
        Result result{};
        runner_([&made, &result] { result = made(); });
        return result;
    }
}

#define TARVW_ENTRY(result, name, parameters, arguments, ...)                                \
    result SpeechEngine::name parameters                                                     \
    {                                                                                        \
        if (runner_) [[unlikely]]                                                            \
            return run([&] { return call<&SpeechEngine::TARV_##name> arguments; });          \
        return call<&SpeechEngine::TARV_##name> arguments;                                   \
    }
#include "tarvw_entries.h"
#undef TARVW_ENTRY
