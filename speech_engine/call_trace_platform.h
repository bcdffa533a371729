// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// What the call trace needs from the system.
namespace call_trace_platform {

// The system's number for the calling thread, as its tools show it.
uint64_t threadNumber();

// What to call an open file in a message: its path where the system knows it.
std::string fileName(std::FILE* file);

} // namespace call_trace_platform
