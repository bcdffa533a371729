// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash_report.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

char calls[2][256];
std::atomic<int> current{-1};

void put(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception)
{
    const int which = current.load();
    if (which >= 0) {
        put("tarvw-check: the library crashed in ");
        put(calls[which]);
    } else {
        put("tarvw-check: crashed outside any call into the library");
    }
    char reason[32];
    std::snprintf(reason, sizeof reason, ": exception 0x%08lx\n",
                  static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
    put(reason);
    ExitProcess(1);
}

} // namespace

void installCrashReport() { SetUnhandledExceptionFilter(onUnhandledException); }

void setCrashCall(const std::string& call)
{
    if (call.empty()) {
        current = -1;
        return;
    }
    const int next = current.load() == 0 ? 1 : 0;
    const size_t size = call.size() < sizeof calls[next] - 1 ? call.size() : sizeof calls[next] - 1;
    std::memcpy(calls[next], call.data(), size);
    calls[next][size] = '\0';
    current = next;
}
