// SPDX-License-Identifier: GPL-3.0-or-later
#include "call_trace_platform.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <iconv.h>

namespace call_trace_platform {

namespace {
constexpr const char replacement[] = "\xef\xbf\xbd"; // U+FFFD
}

uint64_t threadNumber()
{
    // The id /proc/self/task and gdb show; asked once a thread.
    thread_local const auto number = static_cast<uint64_t>(syscall(SYS_gettid));
    return number;
}

std::string fileName(std::FILE* file)
{
    if (file == stderr)
        return "stderr";
    const std::string link = "/proc/self/fd/" + std::to_string(fileno(file));
    char target[4096];
    const ssize_t size = readlink(link.c_str(), target, sizeof target);
    return size > 0 ? std::string(target, static_cast<size_t>(size)) : link;
}

void* openDecoder()
{
    const iconv_t converter = iconv_open("UTF-8", "CP932");
    return converter == reinterpret_cast<iconv_t>(-1) ? nullptr : converter;
}

void closeDecoder(void* decoder)
{
    if (decoder)
        iconv_close(static_cast<iconv_t>(decoder));
}

std::string decode932(void* decoder, const char* bytes, size_t size)
{
    std::string text;
    text.reserve(size + size / 2);
    if (!decoder) {
        for (size_t at = 0; at < size; ++at)
            text += static_cast<unsigned char>(bytes[at]) < 0x80 ? std::string(1, bytes[at]) : replacement;
        return text;
    }
    const auto converter = static_cast<iconv_t>(decoder);
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // iconv's prototype wants char**, even though it only reads the input.
    char* in = const_cast<char*>(bytes);
    size_t inLeft = size;
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        const int reason = errno;
        text.append(buffer, static_cast<size_t>(out - buffer));
        if (result != static_cast<size_t>(-1) || reason == E2BIG)
            continue;
        // Not a character of the code page, or cut off at the end.
        text += replacement;
        ++in;
        --inLeft;
    }
    return text;
}

} // namespace call_trace_platform
