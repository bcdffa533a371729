// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// What the call trace needs from the system.
namespace call_trace_platform {

// The system's number for the calling thread, as its tools show it.
uint64_t threadNumber();

// What to call an open file in a message: its path where the system knows it.
std::string fileName(std::FILE* file);

// What decode932 keeps between calls. nullptr where it needs nothing, or
// where iconv lacks code page 932 (every byte above 0x7f is then U+FFFD).
void* openDecoder();
void closeDecoder(void* decoder);
// bytes as UTF-8; a byte that starts no character of the code page becomes
// U+FFFD and the rest is still decoded.
std::string decode932(void* decoder, const char* bytes, size_t size);

} // namespace call_trace_platform
