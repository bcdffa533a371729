// SPDX-License-Identifier: GPL-3.0-or-later
#include "call_trace_platform.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace call_trace_platform {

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

} // namespace call_trace_platform
