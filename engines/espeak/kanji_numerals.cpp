// SPDX-License-Identifier: GPL-3.0-or-later
#include "kanji_numerals.h"

#include "reading_rules.h"

#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <memory>

KanjiNumerals::~KanjiNumerals() { delete static_cast<icu::RuleBasedNumberFormat*>(spellout_); }

std::optional<std::string> KanjiNumerals::read(std::string_view numeral, std::u32string_view before, std::u32string_view after, size_t* used)
{
    *used = 0;
    std::string reading;
    if (numeral == "何") {
        reading = reading_rules::howMany(after, used);
    } else {
        if (!spellout_ && !spelloutFailed_) {
            // Kanji numerals (六百, 二〇二四) are parsed into numbers by the
            // rules ICU spells Japanese numbers with. Loading them takes
            // 9 ms, so only a text that has one waits for it, never Open.
            UErrorCode status = U_ZERO_ERROR;
            auto spellout = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale::getJapanese(), status);
            if (U_SUCCESS(status))
                spellout_ = spellout.release();
            // Without them MeCab reads the numerals, as it reads any word.
            spelloutFailed_ = !spellout_;
        }
        if (!spellout_)
            return std::nullopt;
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(numeral.data(), static_cast<int32_t>(numeral.size())));
        icu::Formattable number;
        icu::ParsePosition position(0);
        static_cast<const icu::RuleBasedNumberFormat*>(spellout_)->parse(text, number, position);
        UErrorCode status = U_ZERO_ERROR;
        const int64_t n = number.getInt64(status);
        if (position.getIndex() != text.length() || U_FAILURE(status) || n < 0)
            return std::nullopt;
        reading = reading_rules::counted(static_cast<uint64_t>(n), before, after, used);
        // A numeral alone is MeCab's to read: 一 may start a word it knows.
        if (!*used && text.countChar32() == 1)
            return std::nullopt;
        // Digits without 十, 百 or 〇 are no number: 二三日 is two or three days.
        bool placed = false;
        for (int32_t i = 0; i < text.length(); ++i)
            placed = placed || icu::UnicodeString(u"〇十百千万億兆").indexOf(text.charAt(i)) >= 0;
        if (text.countChar32() > 1 && !placed)
            return std::nullopt;
    }
    if (reading.empty())
        return std::nullopt;
    return reading_rules::longVowels(reading);
}
