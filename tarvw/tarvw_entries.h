// SPDX-License-Identifier: GPL-3.0-or-later
/*
 * tarvw_entries.h - every entry point of tarvw.h, once, for code that
 * handles them all alike: the binding's members, the probe's tables and
 * its child's answers, the typed loader of tests and benchmarks, and, reading
 * this file as text, the .def files of our DLLs and the probe's test.
 *
 * No include guard: define TARVW_ENTRY, include this file, undefine it.
 *
 *   TARVW_ENTRY(result, name, parameters, arguments, window, setting, role)
 *
 *   result      the return type
 *   name        the name without its TARV_ prefix; the method of the binding
 *   parameters  the parameter list, as in tarvw.h
 *   arguments   the same names, as a call passes them on
 *   window      1 if the check window calls it, 0 if only checks of the
 *               library do
 *   setting     the character's setting it reads or sets: volume, speed,
 *               pitch, or none
 *   role        get or set for a setting's pair, call for the rest
 *
 * Keep one entry to a line: scripts read the list a line at a time. The
 * order is the order in which the window first calls them.
 */
TARVW_ENTRY(int32_t, Open, (int32_t window), (window), 1, none, call)
TARVW_ENTRY(int32_t, GetVolume, (int32_t chr), (chr), 1, volume, get)
TARVW_ENTRY(int32_t, GetSpeed, (int32_t chr), (chr), 1, speed, get)
TARVW_ENTRY(int32_t, GetPitch, (int32_t chr), (chr), 1, pitch, get)
TARVW_ENTRY(int32_t, SetVolume, (int32_t chr, int32_t left, int32_t right), (chr, left, right), 1, volume, set)
TARVW_ENTRY(int32_t, SetSpeed, (int32_t chr, int32_t speed), (chr, speed), 1, speed, set)
TARVW_ENTRY(int32_t, SetPitch, (int32_t chr, int32_t pitch), (chr, pitch), 1, pitch, set)
TARVW_ENTRY(void, Speech, (int32_t chr, const char *text), (chr, text), 1, none, call)
TARVW_ENTRY(void, Stop, (void), (), 1, none, call)
TARVW_ENTRY(void, Close, (void), (), 1, none, call)
TARVW_ENTRY(int32_t, GetNotifyStatus, (void), (), 0, none, call)
