// SPDX-License-Identifier: GPL-3.0-or-later
#include "call_trace_platform.h"

#include <windows.h>

namespace call_trace_platform {

// Windows' own id for the calling thread, asked anew at every call.
uint64_t threadNumber() { return GetCurrentThreadId(); }

// Every file but stderr gets one fixed name.
std::string fileName(std::FILE* file) { return file == stderr ? "stderr" : "the trace file"; }

} // namespace call_trace_platform
