// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>

// text in the library's code page: the system's ANSI code page on Windows,
// code page 932 (Shift-JIS as Windows has it) elsewhere, since that is what
// the library was written for. A character with no form there becomes one
// "?", and so does U+0000, so the string never ends early; c_str() is the
// NUL-terminated text to hand over.
std::string toAnsiCodePage(const QString& text);
