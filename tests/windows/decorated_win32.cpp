// SPDX-License-Identifier: GPL-3.0-or-later
// A tarvw.dll exporting every entry point only under the decorated name a
// 32-bit Windows compiler gives it when the DLL is built from tarvw.h with
// no .def file: TARV_Open@4 (mingw), or _TARV_Open@4 (MSVC) with
// DECORATED_MSVC. A 32-bit build lets the compiler decorate the names
// itself; a 64-bit compiler decorates nothing, so there the names are set
// by hand, the same ones. It keeps what it is set to, as a library does.
#include <stdint.h>

#if defined(_WIN64)
#if defined(DECORATED_MSVC)
#define EXPORTED_AS(name, bytes) __asm__("_" #name "@" #bytes)
#else
#define EXPORTED_AS(name, bytes) __asm__(#name "@" #bytes)
#endif
#else
#define EXPORTED_AS(name, bytes)
#endif

#define ENTRY(result, name, parameters, bytes) \
    extern "C" __declspec(dllexport) result __stdcall name parameters EXPORTED_AS(name, bytes)

namespace {
int32_t volume[2] = {65535, 65535};
int32_t speed[2] = {16384, 16384};
int32_t pitch[2] = {16384, 16384};
int32_t at(int32_t chr) { return chr == 1 ? 1 : 0; }
} // namespace

ENTRY(int32_t, TARV_Open, (int32_t), 4);
ENTRY(int32_t, TARV_GetVolume, (int32_t), 4);
ENTRY(int32_t, TARV_GetSpeed, (int32_t), 4);
ENTRY(int32_t, TARV_GetPitch, (int32_t), 4);
ENTRY(int32_t, TARV_SetVolume, (int32_t, int32_t, int32_t), 12);
ENTRY(int32_t, TARV_SetSpeed, (int32_t, int32_t), 8);
ENTRY(int32_t, TARV_SetPitch, (int32_t, int32_t), 8);
ENTRY(void, TARV_Speech, (int32_t, const char*), 8);
ENTRY(void, TARV_Stop, (void), 0);
ENTRY(void, TARV_Close, (void), 0);
ENTRY(int32_t, TARV_GetNotifyStatus, (void), 0);

int32_t __stdcall TARV_Open(int32_t) { return 1; }
int32_t __stdcall TARV_GetVolume(int32_t chr) { return volume[at(chr)]; }
int32_t __stdcall TARV_GetSpeed(int32_t chr) { return speed[at(chr)]; }
int32_t __stdcall TARV_GetPitch(int32_t chr) { return pitch[at(chr)]; }
int32_t __stdcall TARV_SetVolume(int32_t chr, int32_t left, int32_t right)
{
    volume[at(chr)] = left > right ? left : right;
    return 1;
}
int32_t __stdcall TARV_SetSpeed(int32_t chr, int32_t value)
{
    speed[at(chr)] = value;
    return 1;
}
int32_t __stdcall TARV_SetPitch(int32_t chr, int32_t value)
{
    pitch[at(chr)] = value;
    return 1;
}
void __stdcall TARV_Speech(int32_t, const char*) {}
void __stdcall TARV_Stop() {}
void __stdcall TARV_Close() {}
int32_t __stdcall TARV_GetNotifyStatus() { return 0; }
