// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * tarvw.h - the entry points of the TARVW speech-synthesis library.
 *
 * The check tool loads the library at run time and calls these by name;
 * every library we build (the recorder, the espeak-ng engine) includes this
 * header so that the calling contract is written down exactly once. In the
 * tool's source the same entry points are also a list, tarvw_entries.h
 * beside this file, for code that handles them all alike; the compiler
 * holds the two to each other.
 *
 * All numbers are 32-bit signed integers. "chr" is a character index: 0 or 1.
 * The caller makes every call from one thread, one at a time.
 */
#ifndef TARVW_H
#define TARVW_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(TARVW_BUILDING_LIBRARY)
#    define TARV_API __declspec(dllexport)
#  else
#    define TARV_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define TARV_API __attribute__((visibility("default")))
#else
#  define TARV_API
#endif

/* The original library is a 32-bit Windows DLL with stdcall entry points. */
#if defined(_WIN32) && !defined(_WIN64)
#  define TARV_CALL __stdcall
#else
#  define TARV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Opens the library for the life of the caller's window.
 *
 *   window   the native handle of the caller's top-level window (an X11
 *            window id on Linux, an HWND on Windows); 0 where there is none.
 *
 * Returns: implementation-defined, not examined. Called once, before any
 * other call.
 */
TARV_API int32_t TARV_CALL TARV_Open(int32_t window);

/*
 * The current volume of character chr, as the library counts it.
 *
 *   chr      0 or 1.
 *
 * Returns: any value; the caller reads it once at start and then replaces it.
 */
TARV_API int32_t TARV_CALL TARV_GetVolume(int32_t chr);

/*
 * The current speed of character chr.
 *
 *   chr      0 or 1.
 *
 * Returns: 0 (slowest) to 32767 (fastest).
 */
TARV_API int32_t TARV_CALL TARV_GetSpeed(int32_t chr);

/*
 * The current pitch of character chr.
 *
 *   chr      0 or 1.
 *
 * Returns: 0 (lowest) to 32767 (highest).
 */
TARV_API int32_t TARV_CALL TARV_GetPitch(int32_t chr);

/*
 * Sets the volume of character chr for its later speech.
 *
 *   chr      0 or 1.
 *   left     the gain of the left channel: 0 (silent) to 65535 (full).
 *   right    the gain of the right channel, the same range. The check tool
 *            always passes the same even value twice, 0 to 65534.
 *
 * Returns: implementation-defined, not examined.
 */
TARV_API int32_t TARV_CALL TARV_SetVolume(int32_t chr, int32_t left, int32_t right);

/*
 * Sets the speed of character chr for its later speech.
 *
 *   chr      0 or 1.
 *   speed    0 (slowest) to 32767 (fastest).
 *
 * Returns: implementation-defined, not examined.
 */
TARV_API int32_t TARV_CALL TARV_SetSpeed(int32_t chr, int32_t speed);

/*
 * Sets the pitch of character chr for its later speech.
 *
 *   chr      0 or 1.
 *   pitch    0 (lowest) to 32767 (highest).
 *
 * Returns: implementation-defined, not examined.
 */
TARV_API int32_t TARV_CALL TARV_SetPitch(int32_t chr, int32_t pitch);

/*
 * Speaks text with character chr's current settings.
 *
 *   chr      0 or 1.
 *   text     a NUL-terminated code page 932 (Shift-JIS) string, of any
 *            length. The caller frees it as soon as the call returns, so the
 *            library copies what it needs and may not keep the address.
 *
 * Whether the call returns before the speech ends is the library's choice.
 */
TARV_API void TARV_CALL TARV_Speech(int32_t chr, const char *text);

/* Cuts the speech in progress and drops any that is waiting. */
TARV_API void TARV_CALL TARV_Stop(void);

/* Closes the library; the last call, after TARV_Stop. */
TARV_API void TARV_CALL TARV_Close(void);

/*
 * Whether the library is speaking.
 *
 * Returns: 1 while anything is being spoken or waits to be, else 0. The
 * check window never calls it; checks of the library do.
 */
TARV_API int32_t TARV_CALL TARV_GetNotifyStatus(void);

#ifdef __cplusplus
}
#endif

#endif /* TARVW_H */
