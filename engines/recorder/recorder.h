// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * recorder.h - what the recording libtarvw.so offers beyond the entry points.
 *
 * The recorder implements every entry point of tarvw.h by writing down the
 * call, one line each, in the order the calls arrive, e.g.
 *     TARV_SetVolume(0, 60000, 60000)
 *     TARV_Speech(1, "82 b1 82 f1")
 * The text of TARV_Speech is shown as its bytes in hex, without the NUL.
 * A call that does not come on the process's main thread (on Windows, the
 * thread that loaded the library) gets the suffix " [not main thread]".
 *
 * Environment, read at load:
 *   TARVW_RECORDER_TRACE   a file to which every line is appended as it is made
 *   TARVW_RECORDER_REPORTS six integers, comma-separated: what GetVolume,
 *                          GetSpeed and GetPitch report for character 0 and 1,
 *                          in that order (v0,v1,s0,s1,p0,p1)
 */
#ifndef TARVW_RECORDER_H
#define TARVW_RECORDER_H

#include "tarvw.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The number of calls recorded so far. */
TARV_API int32_t recorder_call_count(void);
/* Line index (0-based) of the record, or NULL when there is no such line. */
TARV_API const char *recorder_call(int32_t index);
/* Forgets the record; the reported values stay. */
TARV_API void recorder_reset(void);
/* Sets what entry ("TARV_GetVolume", "TARV_GetSpeed" or "TARV_GetPitch")
 * reports for character chr (0 or 1). */
TARV_API void recorder_report(const char *entry, int32_t chr, int32_t value);

#ifdef __cplusplus
}
#endif

#endif /* TARVW_RECORDER_H */
