// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

// Calls of newer Windows versions, looked up so that the program still
// starts where they are missing.
template <class Fn>
Fn user32(const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}
