// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

#if defined(_WIN32)
// Windows has no thread whose id is the process's; the tool loads the
// library on its window's thread, so that is the one calls must come from.
const DWORD loadingThread = GetCurrentThreadId();
// The id is compared with the one captured when the library's static variables were initialized,
// which happens on the loading thread.
bool onMainThread() { return GetCurrentThreadId() == loadingThread; }
#else
// On Linux the main thread's id equals the process id, and every other thread's id differs from
// it.
bool onMainThread() { return syscall(SYS_gettid) == getpid(); }
#endif

// These values are reported until TARVW_RECORDER_REPORTS or recorder_report changes them, indexed
// by character 0 and 1.
struct Reports {
    int32_t volume[2] = {32768, 32768};
    int32_t speed[2] = {16384, 16384};
    int32_t pitch[2] = {16384, 16384};
};

class Recorder {
public:
    Recorder()
    {
        if (const char* path = std::getenv("TARVW_RECORDER_TRACE"))
            trace_ = std::fopen(path, "a");
        // Fields are filled in the order v0,v1,s0,s1,p0,p1. Parsing stops at the first text that
        // is not a number, leaving that field and the rest at their defaults, so "100,200" sets
        // only the two volumes. Only a comma is skipped as a separator, so "1;2" sets only v0.
        if (const char* values = std::getenv("TARVW_RECORDER_REPORTS")) {
            int32_t* fields[] = {&reports_.volume[0], &reports_.volume[1], &reports_.speed[0],
                                 &reports_.speed[1], &reports_.pitch[0], &reports_.pitch[1]};
            const char* at = values;
            for (int32_t* field : fields) {
                char* end = nullptr;
                const long long value = std::strtoll(at, &end, 10);
                if (end == at)
                    break;
                *field = static_cast<int32_t>(value);
                at = *end == ',' ? end + 1 : end;
            }
        }
    }
    ~Recorder()
    {
        if (trace_)
            std::fclose(trace_);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The suffix is added before the lock is taken. The lock keeps the trace file and lines_ in
    // the same order, and each line is flushed so that the trace holds it even if the process then
    // dies.
    void record(std::string line)
    {
        if (!onMainThread())
            line += " [not main thread]";
        const std::lock_guard lock(mutex_);
        if (trace_) {
            std::fprintf(trace_, "%s\n", line.c_str());
            std::fflush(trace_);
        }
        lines_.push_back(std::move(line));
    }

    int32_t count()
    {
        const std::lock_guard lock(mutex_);
        return static_cast<int32_t>(lines_.size());
    }
    // The pointer is to the stored string and is valid only until the record next changes. An
    // index outside 0..count-1 gives nullptr.
    const char* line(int32_t index)
    {
        const std::lock_guard lock(mutex_);
        if (index < 0 || static_cast<size_t>(index) >= lines_.size())
            return nullptr;
        return lines_[static_cast<size_t>(index)].c_str();
    }
    void reset()
    {
        const std::lock_guard lock(mutex_);
        lines_.clear();
    }
    Reports& reports() { return reports_; }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::FILE* trace_ = nullptr;
    Reports reports_;
};

// The recorder is built on first use, so the environment is read at the first call into any entry
// point or recorder_ function. Function-local static initialization is thread-safe.
Recorder& recorder()
{
    static Recorder instance;
    return instance;
}

// Example: {0, 60000, 60000} gives "0, 60000, 60000", and {} gives "".
std::string args(std::initializer_list<int32_t> values)
{
    std::string text;
    for (const int32_t value : values) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(value);
    }
    return text;
}

void record(const char* entry, std::initializer_list<int32_t> values)
{
    recorder().record(std::string(entry) + "(" + args(values) + ")");
}

// Out-of-range characters report 0 rather than reading past the table.
int32_t reported(const int32_t (&values)[2], int32_t chr)
{
    return chr == 0 || chr == 1 ? values[chr] : 0;
}

} // namespace

extern "C" {

// Open and every Set entry record the call and return 1, whatever the arguments.
TARV_API int32_t TARV_CALL TARV_Open(int32_t window)
{
    record("TARV_Open", {window});
    return 1;
}

TARV_API int32_t TARV_CALL TARV_GetVolume(int32_t chr)
{
    record("TARV_GetVolume", {chr});
    // A character other than 0 or 1, such as 2 or -1, is reported as 0.
    return reported(recorder().reports().volume, chr);
}

TARV_API int32_t TARV_CALL TARV_GetSpeed(int32_t chr)
{
    record("TARV_GetSpeed", {chr});
    return reported(recorder().reports().speed, chr);
}

TARV_API int32_t TARV_CALL TARV_GetPitch(int32_t chr)
{
    record("TARV_GetPitch", {chr});
    return reported(recorder().reports().pitch, chr);
}

TARV_API int32_t TARV_CALL TARV_SetVolume(int32_t chr, int32_t left, int32_t right)
{
    record("TARV_SetVolume", {chr, left, right});
    return 1;
}

TARV_API int32_t TARV_CALL TARV_SetSpeed(int32_t chr, int32_t speed)
{
    record("TARV_SetSpeed", {chr, speed});
    return 1;
}

// Variants of the recorder leave one of these two out, to stand for a
// library that lacks an entry point.
#ifndef RECORDER_WITHOUT_TARV_SetPitch
TARV_API int32_t TARV_CALL TARV_SetPitch(int32_t chr, int32_t pitch)
{
    record("TARV_SetPitch", {chr, pitch});
    return 1;
}
#endif

#ifndef RECORDER_WITHOUT_TARV_Speech
// Each byte becomes two lowercase hex digits, separated by spaces, so the byte 0x41 shows as "41".
// A null text is recorded as NULL without quotes, and an empty one as "".
TARV_API void TARV_CALL TARV_Speech(int32_t chr, const char* text)
{
    std::string line = "TARV_Speech(" + std::to_string(chr) + ", ";
    if (!text) {
        line += "NULL)";
    } else {
        static constexpr char hex[] = "0123456789abcdef";
        line += '"';
        for (const char* at = text; *at; ++at) {
            const auto value = static_cast<unsigned char>(*at);
            if (at != text)
                line += ' ';
            line += hex[value >> 4];
            line += hex[value & 0xf];
        }
        line += "\")";
    }
    recorder().record(std::move(line));
}
#endif

TARV_API void TARV_CALL TARV_Stop(void) { record("TARV_Stop", {}); }

TARV_API void TARV_CALL TARV_Close(void) { record("TARV_Close", {}); }

TARV_API int32_t TARV_CALL TARV_GetNotifyStatus(void)
{
    record("TARV_GetNotifyStatus", {});
    return 0;
}

// These hooks for reading and steering the recorder are not recorded themselves.
TARV_API int32_t recorder_call_count(void) { return recorder().count(); }

TARV_API const char* recorder_call(int32_t index) { return recorder().line(index); }

TARV_API void recorder_reset(void) { recorder().reset(); }

// An unknown entry, a null entry or a character other than 0 and 1 is ignored. The value is stored
// as given, with no range check.
TARV_API void recorder_report(const char* entry, int32_t chr, int32_t value)
{
    if ((chr != 0 && chr != 1) || !entry)
        return;
    Reports& reports = recorder().reports();
    if (std::strcmp(entry, "TARV_GetVolume") == 0)
        reports.volume[chr] = value;
    else if (std::strcmp(entry, "TARV_GetSpeed") == 0)
        reports.speed[chr] = value;
    else if (std::strcmp(entry, "TARV_GetPitch") == 0)
        reports.pitch[chr] = value;
}

} // extern "C"
