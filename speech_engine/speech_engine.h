// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared_library.h"
#include "tarvw.h"

#include <cstdint>
#include <functional>
#include <string>

// The binding to the speech library. It owns the library for its lifetime and
// looks each entry point up on its first call, so a library that lacks an
// entry point the tool never calls still works. Nothing here throws or aborts:
// a failure leaves a "name: reason" text for the caller to show.
class SpeechEngine {
public:
#if defined(_WIN32)
    static constexpr const char* libraryName = "tarvw.dll";
#else
    static constexpr const char* libraryName = "libtarvw.so";
#endif
    // Told once per entry point that cannot be found, on its first call.
    using MissingEntryHandler = std::function<void(const std::string& message)>;

    // Loads the library: by file name through the system's search, or
    // exactly the file a path names. Returns false and sets error() to
    // "file: reason" on failure.
    //
    // A check must be of the library the user meant. The dynamic linker
    // passes silently over a libtarvw.so it cannot load (another
    // architecture, a symlink loop) and takes the next one it finds; when a
    // folder on LD_LIBRARY_PATH holds such a file, that file and the
    // loader's reason for it are the error instead.
    bool load(const std::string& name = libraryName);
    const std::string& error() const { return error_; }
    // The file that was loaded, as an absolute path.
    const std::string& path() const { return path_; }

    void setMissingEntryHandler(MissingEntryHandler handler) { onMissingEntry_ = std::move(handler); }

    // The entry points. A call whose entry point is missing does nothing and
    // returns 0.
    int32_t Open(int32_t window);
    int32_t GetVolume(int32_t chr);
    int32_t GetSpeed(int32_t chr);
    int32_t GetPitch(int32_t chr);
    int32_t SetVolume(int32_t chr, int32_t left, int32_t right);
    int32_t SetSpeed(int32_t chr, int32_t speed);
    int32_t SetPitch(int32_t chr, int32_t pitch);
    void Speech(int32_t chr, const char* text);
    void Stop();
    void Close();

private:
    template <class Fn>
    struct Entry {
        const char* name = nullptr;
        Fn address = nullptr;
        bool lookedUp = false;
    };
    template <class Fn, class... Args>
    auto call(Entry<Fn>& entry, Args... args);

    bool fail(const std::string& file, std::string reason);

    SharedLibrary library_;
    std::string path_;
    std::string error_;
    MissingEntryHandler onMissingEntry_;

    Entry<decltype(&::TARV_Open)> TARV_Open{"TARV_Open"};
    Entry<decltype(&::TARV_GetVolume)> TARV_GetVolume{"TARV_GetVolume"};
    Entry<decltype(&::TARV_GetSpeed)> TARV_GetSpeed{"TARV_GetSpeed"};
    Entry<decltype(&::TARV_GetPitch)> TARV_GetPitch{"TARV_GetPitch"};
    Entry<decltype(&::TARV_SetVolume)> TARV_SetVolume{"TARV_SetVolume"};
    Entry<decltype(&::TARV_SetSpeed)> TARV_SetSpeed{"TARV_SetSpeed"};
    Entry<decltype(&::TARV_SetPitch)> TARV_SetPitch{"TARV_SetPitch"};
    Entry<decltype(&::TARV_Speech)> TARV_Speech{"TARV_Speech"};
    Entry<decltype(&::TARV_Stop)> TARV_Stop{"TARV_Stop"};
    Entry<decltype(&::TARV_Close)> TARV_Close{"TARV_Close"};
};
