// SPDX-License-Identifier: GPL-3.0-or-later
// A DLL that a tarvw.dll needs, to leave out of where the loader looks: its
// one function, and with HELPER_NEEDS_HELPER another DLL it needs in turn.
#if defined(HELPER_NEEDS_HELPER)
extern "C" __declspec(dllimport) int tarvw_helper();
extern "C" __declspec(dllexport) int tarvw_middle() { return tarvw_helper() + 1; }
#else
extern "C" __declspec(dllexport) int tarvw_helper() { return 1; }
#endif
