// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// text in code page 932, Shift-JIS as Windows has it: the library takes that
// whatever the user's system uses. A character with no form there (a
// surrogate pair counts as one) becomes one "?", and so does U+0000, so the
// string never ends early; c_str() is the NUL-terminated text to hand over.
// Every platform gives the same bytes for the same text.
std::string toCodePage932(std::u16string_view text);

// The few characters that glibc's CP932 and Windows' code page 932 map
// differently, folded to the code page's own forms first, so both agree.
char16_t foldFor932(char16_t unit);
