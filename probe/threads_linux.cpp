// SPDX-License-Identifier: GPL-3.0-or-later
#include "threads.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>

std::vector<uint64_t> processThreads()
{
    std::vector<uint64_t> ids;
    std::error_code error;
    // The error-code form makes a missing or unreadable /proc end the loop at once, so the result
    // is then empty rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string name = entry.path().filename().string();
        uint64_t id = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), id).ec == std::errc())
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<uint64_t> childProcesses()
{
    std::vector<uint64_t> ids;
    std::error_code error;
    // Each thread's children file lists only the processes that thread started, so every thread's
    // file is read; a file that cannot be opened adds nothing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(entry.path() / "children");
        for (uint64_t id = 0; children >> id;)
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}
