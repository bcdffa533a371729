// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Windows speaks UTF-16 (the W calls); the tool, its options and its
// messages UTF-8. A sequence that is not well-formed becomes U+FFFD.
namespace text_encoding {

std::wstring fromUtf8(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

// The file module was loaded from (nullptr: the running program); empty
// when Windows cannot say. Paths may be longer than MAX_PATH.
std::wstring modulePath(HMODULE module);

// Windows' own text for an error code, in the user's language, without its
// line break; inserts such as %1 are left as they stand.
std::wstring systemMessage(DWORD code);

} // namespace text_encoding
