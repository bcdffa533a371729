// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

// The ids of this process's threads, as the system numbers them, sorted.
// Empty when the system will not say.
std::vector<uint64_t> processThreads();
// The processes this one started that are still there, sorted.
std::vector<uint64_t> childProcesses();
