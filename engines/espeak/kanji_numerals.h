// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Kanji numerals (六百, 二〇二四) and 何 with the counter after them, read
// as the reading rules read digits: ICU's rules for spelling Japanese
// numbers parse the numeral into a number.
class KanjiNumerals {
public:
    KanjiNumerals() = default;
    ~KanjiNumerals();
    KanjiNumerals(const KanjiNumerals&) = delete;
    KanjiNumerals& operator=(const KanjiNumerals&) = delete;

    // The reading of numeral, with the counter that `after` starts with;
    // `before` is the text before it. *used is set to the code points of
    // `after` it took. Nothing when it is no number to read: MeCab reads it.
    std::optional<std::string> read(std::string_view numeral, std::u32string_view before, std::u32string_view after, size_t* used);

private:
    void* spellout_ = nullptr; // icu::RuleBasedNumberFormat, ours, made when first needed
    bool spelloutFailed_ = false;
};
