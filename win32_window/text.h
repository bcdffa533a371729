// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "utf16_win32.h"

#include <windows.h>

#include <string>
#include <string_view>

// The window speaks UTF-16 with Windows; the core's messages and paths, and
// what a caller reads from the program's output, are UTF-8.

// The core's UTF-16 as the W calls take it: on Windows the same units.
inline std::wstring wide(std::u16string_view text) { return {text.begin(), text.end()}; }
using text_encoding::fromUtf8;
using text_encoding::toUtf8;

// Writes text, as UTF-8, where the program's output (STD_OUTPUT_HANDLE) or
// errors (STD_ERROR_HANDLE) go, if anywhere: a program with a window has
// none unless its caller gave it one. False where there is none.
bool writeTo(DWORD which, const std::wstring& text);
