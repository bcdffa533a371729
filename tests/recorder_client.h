// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "entry_table.h"
#include "recorder.h"

#if defined(_WIN32)
#include "utf16_win32.h"

#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>
#include <vector>

// Reads the record of the recording libtarvw.so that a SpeechEngine has
// already loaded. It finds that very library among those already loaded
// (RTLD_NOLOAD; GetModuleHandleW on Windows), so it never loads a second copy.
class RecorderClient {
public:
    static constexpr const char* libraryName = tarvw::libraryName;
    RecorderClient() = default;
    explicit RecorderClient(const char* name) { attach(name); }
    ~RecorderClient()
    {
#if !defined(_WIN32)
        if (handle_)
            dlclose(handle_);
#endif
    }
    RecorderClient(const RecorderClient&) = delete;
    RecorderClient& operator=(const RecorderClient&) = delete;

    // Call once the library is loaded.
    bool attach(const char* name = libraryName)
    {
        handle_ = loaded(name);
        if (!handle_)
            return false;
        count_ = reinterpret_cast<decltype(count_)>(symbol("recorder_call_count"));
        call_ = reinterpret_cast<decltype(call_)>(symbol("recorder_call"));
        reset_ = reinterpret_cast<decltype(reset_)>(symbol("recorder_reset"));
        report_ = reinterpret_cast<decltype(report_)>(symbol("recorder_report"));
        return attached();
    }

    bool attached() const { return count_ && call_ && reset_ && report_; }

    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < count_(); ++i)
            lines.emplace_back(call_(i));
        return lines;
    }
    void reset() { reset_(); }
    // Any export of the attached library, as a dlsym gives it; nullptr if it
    // has none of that name.
    void* symbol(const char* name) const;
    // Sets the six values the Get calls report, in the order they are read.
    void report(int32_t vol0, int32_t vol1, int32_t spd0, int32_t spd1, int32_t pch0, int32_t pch1)
    {
        report_("TARV_GetVolume", 0, vol0);
        report_("TARV_GetVolume", 1, vol1);
        report_("TARV_GetSpeed", 0, spd0);
        report_("TARV_GetSpeed", 1, spd1);
        report_("TARV_GetPitch", 0, pch0);
        report_("TARV_GetPitch", 1, pch1);
    }

private:
#if defined(_WIN32)
    // The binding never unloads a library, so no reference of our own is needed.
    static void* loaded(const char* name)
    {
        return GetModuleHandleW(text_encoding::fromUtf8(name).c_str());
    }
#else
    static void* loaded(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD); }
#endif

    void* handle_ = nullptr;
    decltype(&::recorder_call_count) count_ = nullptr;
    decltype(&::recorder_call) call_ = nullptr;
    decltype(&::recorder_reset) reset_ = nullptr;
    decltype(&::recorder_report) report_ = nullptr;
};

#if defined(_WIN32)
inline void* RecorderClient::symbol(const char* name) const
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}
#else
inline void* RecorderClient::symbol(const char* name) const { return dlsym(handle_, name); }
#endif
