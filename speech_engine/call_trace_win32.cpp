// SPDX-License-Identifier: GPL-3.0-or-later
#include "call_trace_platform.h"

#include <windows.h>

namespace call_trace_platform {

uint64_t threadNumber() { return GetCurrentThreadId(); }

std::string fileName(std::FILE* file) { return file == stderr ? "stderr" : "the trace file"; }

// Windows converts without any state to open.
void* openDecoder() { return nullptr; }
void closeDecoder(void*) {}

std::string decode932(void*, const char* bytes, size_t size)
{
    if (size == 0)
        return {};
    // Without MB_ERR_INVALID_CHARS, a byte that starts no character becomes
    // the code page's default character instead of failing the whole text.
    const int length = static_cast<int>(size);
    const int units = MultiByteToWideChar(932, 0, bytes, length, nullptr, 0);
    if (units <= 0)
        return std::string(size, '?');
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(932, 0, bytes, length, wide.data(), units);
    const int outSize = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    std::string text(outSize > 0 ? static_cast<size_t>(outSize) : 0, '\0');
    if (outSize > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, text.data(), outSize, nullptr, nullptr);
    return text;
}

} // namespace call_trace_platform
