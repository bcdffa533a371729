// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reading_tables.h"

#include <string>
#include <string_view>

// The number words the scanner shares with reading_rules' integer(),
// counted() and howMany(): a counter's place in the text and its forms.
namespace reading_rules {

// The counter `after` starts with, the longest written form first (時間
// before 時), and how many code points it takes.
const tables::Counter* counterAt(std::u32string_view after, size_t* length);

// The counter's own sound in one of its forms: ポン of イッ|ポン.
std::string_view counterPart(std::string_view form);

// Digits one by one, as a telephone number is said.
std::string spelled(std::u32string_view digits);

// 間 and 中 after a span: 三日間 ミッカカン, 一日中 イチニチジュウ. *used
// grows by the code point it takes.
std::string spanEnding(const tables::Counter& counter, std::u32string_view rest, size_t* used);

} // namespace reading_rules
