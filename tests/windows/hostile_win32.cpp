// SPDX-License-Identifier: GPL-3.0-or-later
// A tarvw.dll that misbehaves the way real Windows speech libraries do, one
// way per build (see tests.cmake):
//   HOSTILE_ACCESS_VIOLATION  TARV_Speech writes through a null pointer
//   HOSTILE_STACK_OVERFLOW    TARV_Speech recurses until the stack runs out
//   HOSTILE_EXIT_PROCESS=N    TARV_Speech calls ExitProcess(N)
//   HOSTILE_CLOSE_HANGS       TARV_Close never returns
//   HOSTILE_SPEECH_HANGS      TARV_Speech never returns
//   HOSTILE_NEEDS=function    TARV_Open calls function of a DLL that is not
//                             where the loader looks (tests.cmake)
//   HOSTILE_OWN_FILTER        TARV_Open installs an unhandled-exception
//                             filter that ends the process with status 0
//   HOSTILE_OPEN_BOX          TARV_Open waits on a message box
// Every other entry point behaves.
#include "tarvw.h"

#include <windows.h>

#ifdef HOSTILE_NEEDS
extern "C" __declspec(dllimport) int HOSTILE_NEEDS();
#endif

namespace {

#ifdef HOSTILE_STACK_OVERFLOW
// Each frame keeps a page of its own, so the stack runs out fast and the
// compiler cannot make a loop of it.
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int recurse(int depth)
{
    volatile char page[4096];
    page[depth % sizeof page] = static_cast<char>(depth);
    return recurse(depth + 1) + page[(depth + 1) % sizeof page];
}
#endif

#ifdef HOSTILE_OWN_FILTER
LONG WINAPI quietEnd(EXCEPTION_POINTERS*)
{
    ExitProcess(0);
}
#endif

} // namespace

extern "C" {

TARV_API int32_t TARV_CALL TARV_Open(int32_t)
{
#ifdef HOSTILE_OWN_FILTER
    SetUnhandledExceptionFilter(quietEnd);
#endif
#ifdef HOSTILE_OPEN_BOX
    MessageBoxW(nullptr, L"No sound device was found.", L"TARVW engine", MB_OK | MB_ICONERROR);
#endif
#ifdef HOSTILE_NEEDS
    return HOSTILE_NEEDS();
#else
    return 1;
#endif
}
TARV_API int32_t TARV_CALL TARV_GetVolume(int32_t) { return 65535; }
TARV_API int32_t TARV_CALL TARV_GetSpeed(int32_t) { return 16384; }
TARV_API int32_t TARV_CALL TARV_GetPitch(int32_t) { return 16384; }
TARV_API int32_t TARV_CALL TARV_SetVolume(int32_t, int32_t, int32_t) { return 1; }
TARV_API int32_t TARV_CALL TARV_SetSpeed(int32_t, int32_t) { return 1; }
TARV_API int32_t TARV_CALL TARV_SetPitch(int32_t, int32_t) { return 1; }

TARV_API void TARV_CALL TARV_Speech(int32_t, const char*)
{
#ifdef HOSTILE_ACCESS_VIOLATION
    volatile int* nowhere = nullptr;
    *nowhere = 1;
#endif
#ifdef HOSTILE_STACK_OVERFLOW
    recurse(0);
#endif
#ifdef HOSTILE_EXIT_PROCESS
    ExitProcess(HOSTILE_EXIT_PROCESS);
#endif
#ifdef HOSTILE_SPEECH_HANGS
    // For the test to know the call is under way.
    static const char said[] = "tarvw.dll: TARV_Speech never returns\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), said, sizeof said - 1, &written, nullptr);
    Sleep(INFINITE);
#endif
}

TARV_API void TARV_CALL TARV_Stop() {}

TARV_API void TARV_CALL TARV_Close()
{
#ifdef HOSTILE_CLOSE_HANGS
    Sleep(INFINITE);
#endif
}

TARV_API int32_t TARV_CALL TARV_GetNotifyStatus() { return 0; }

} // extern "C"
