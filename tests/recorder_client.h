// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recorder.h"

#include <dlfcn.h>

#include <string>
#include <vector>

// Reads the record of the recording libtarvw.so that a SpeechEngine has
// already loaded. It takes a reference of its own on that very library
// (RTLD_NOLOAD), so it never loads a second copy.
class RecorderClient {
public:
    RecorderClient() = default;
    explicit RecorderClient(const char* name) { attach(name); }
    ~RecorderClient()
    {
        if (handle_)
            dlclose(handle_);
    }
    RecorderClient(const RecorderClient&) = delete;
    RecorderClient& operator=(const RecorderClient&) = delete;

    // Call once the library is loaded.
    bool attach(const char* name = "libtarvw.so")
    {
        handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!handle_)
            return false;
        count_ = reinterpret_cast<decltype(count_)>(dlsym(handle_, "recorder_call_count"));
        call_ = reinterpret_cast<decltype(call_)>(dlsym(handle_, "recorder_call"));
        reset_ = reinterpret_cast<decltype(reset_)>(dlsym(handle_, "recorder_reset"));
        report_ = reinterpret_cast<decltype(report_)>(dlsym(handle_, "recorder_report"));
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
    void* handle_ = nullptr;
    decltype(&::recorder_call_count) count_ = nullptr;
    decltype(&::recorder_call) call_ = nullptr;
    decltype(&::recorder_reset) reset_ = nullptr;
    decltype(&::recorder_report) report_ = nullptr;
};
