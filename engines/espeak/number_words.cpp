// SPDX-License-Identifier: GPL-3.0-or-later
#include "number_words.h"

#include "reading_chars.h"
#include "reading_rules.h"

#include <optional>

namespace reading_rules {

using tables::Counter;
using tables::dayCounter;
using tables::digitNames;

// Tries every written form of every counter, splitting a counter's forms at |. A form replaces the
// match so far only when it is strictly longer, so among forms of equal length the first in
// tables::counters wins. Returns null with *length 0 when no counter fits.
const Counter* counterAt(std::u32string_view after, size_t* length)
{
    const Counter* found = nullptr;
    *length = 0;
    for (const Counter& counter : tables::counters) {
        for (std::u32string_view written = counter.written; !written.empty();) {
            const size_t bar = written.find(U'|');
            const std::u32string_view one = written.substr(0, bar);
            written = bar == std::u32string_view::npos ? std::u32string_view() : written.substr(bar + 1);
            if (one.size() <= *length || !after.starts_with(one))
                continue;
            // This is 0 when the form reaches the end of after, so a counter marked beforeNumber
            // never fits there.
            const char32_t next = one.size() < after.size() ? after[one.size()] : 0;
            if (counter.beforeNumber && !(isDigit(next) || isKanjiNumeral(next)))
                continue;
            if (next && counter.notBefore.find(next) != std::u32string_view::npos)
                continue;
            found = &counter;
            *length = one.size();
        }
    }
    return found;
}

// A form without a bar has no sound of its own, so the result is empty.
std::string_view counterPart(std::string_view form)
{
    const size_t bar = form.find('|');
    return bar == std::string_view::npos ? std::string_view() : form.substr(bar + 1);
}

// Each code point must be an ASCII digit, since it indexes spelledDigits by its distance from '0'.
std::string spelled(std::u32string_view digits)
{
    std::string s;
    for (const char32_t d : digits)
        s += tables::spelledDigits[d - U'0'];
    return s;
}

// Only counters marked span take 間 or 中. *used is added to rather than set, so counted() can
// already have put the counter's length in it.
std::string spanEnding(const Counter& counter, std::u32string_view rest, size_t* used)
{
    if (!counter.span)
        return {};
    if (rest.starts_with(U"間")) {
        ++*used;
        return "カン";
    }
    if (rest.starts_with(U"中")) {
        ++*used;
        return "ジュウ";
    }
    return {};
}

namespace {

std::string withoutBar(std::string_view form)
{
    std::string s(form);
    if (const size_t bar = s.find('|'); bar != std::string::npos)
        s.erase(bar, 1);
    return s;
}

// n must be below 10000, since n / 1000 indexes thousands. A tens digit of 1 is said ジュウ alone, so
// 15 is ジュウ followed by the name of 5.
std::string below10000(unsigned n)
{
    std::string s = std::string(tables::thousands[n / 1000]) + tables::hundreds[n / 100 % 10];
    if (const unsigned tens = n / 10 % 10)
        s += std::string(tens == 1 ? "" : digitNames[tens]) + "ジュウ";
    if (const unsigned ones = n % 10)
        s += digitNames[ones];
    return s;
}

// Each space-separated entry is a number in ASCII digits followed directly by its word, and the
// first entry whose number equals n gives the word. An entry with no leading digits stands for 0.
std::optional<std::string> word(const Counter& counter, uint64_t n)
{
    for (const std::string_view entry : split(counter.words, ' ')) {
        size_t digits = 0;
        uint64_t value = 0;
        for (; digits < entry.size() && entry[digits] >= '0' && entry[digits] <= '9'; ++digits)
            value = value * 10 + static_cast<uint64_t>(entry[digits] - '0');
        if (value == n)
            return std::string(entry.substr(digits));
    }
    return std::nullopt;
}

// Only k and p sounds geminate 百: ヒャッカイ, ヒャッポン, but ヒャクサツ.
bool geminatesHundred(std::string_view form)
{
    if (!form.starts_with("イッ"))
        return false;
    const std::string_view sound = counterPart(form);
    for (const std::string_view kana : {"カ", "キ", "ク", "ケ", "コ", "パ", "ピ", "プ", "ペ", "ポ"})
        if (sound.starts_with(kana))
            return true;
    return false;
}

// n with the counter, or empty when the counter has no form for n.
std::string withCounter(const Counter& counter, uint64_t n, bool firstOfMonth)
{
    // The day counter's own word for 1 is used only on the first of a month; anywhere else, 1
    // falls through to the forms.
    if (std::optional<std::string> w = word(counter, n); w && (n != 1 || counter.written != dayCounter || firstOfMonth))
        return *w;
    // The ten forms are for 1 to 10, each with a bar before the counter's sound; any other count
    // leaves nothing to build from.
    const std::vector<std::string_view> forms = split(counter.forms, ' ');
    if (forms.size() != 10)
        return {};
    const std::string_view plain = counterPart(forms[4]);
    if (n == 0)
        return "ゼロ" + std::string(plain);
    // The last digit decides the form: 23 is integer(20) followed by three's form, and 1 to 9 take
    // their form alone.
    if (const uint64_t ones = n % 10)
        return (n > 10 ? integer(n - ones) : std::string()) + withoutBar(forms[ones - 1]);
    // Round tens take ten's form, with the tens digit named first unless it is 1. So 30 is the
    // name of 3 plus ten's form, and 130 puts integer(100) before that.
    if (const uint64_t tens = n % 100 / 10) {
        const uint64_t above = n - n % 100;
        return (above ? integer(above) : std::string()) + (tens > 1 ? digitNames[tens] : "") + withoutBar(forms[9]);
    }
    // For round hundreds and above, a reading ending in ャク geminates before k and p sounds, one
    // ending in ン takes three's sound, and any other takes five's.
    std::string reading = integer(n);
    if (endsWith(reading, "ャク") && geminatesHundred(forms[0]))
        return replaceEnding(reading, {{"ャク", "ャッ"}}) + std::string(counterPart(forms[0]));
    if (endsWith(reading, "ン")) // セン, マン: as after サン
        return reading + std::string(counterPart(forms[2]));
    return reading + std::string(plain);
}

// The number is a day of the month when 月 or 月の comes before it, unless 間 or 中 after the counter
// makes it a span.
bool firstOfMonth(std::u32string_view before, std::u32string_view afterCounter)
{
    return (before.ends_with(U"月") || before.ends_with(U"月の")) && !afterCounter.starts_with(U"間") && !afterCounter.starts_with(U"中");
}

} // namespace

// From 10^16 on, the digits are spelled one by one. Below that, n is cut into チョウ, オク and マン
// groups, each below 10000 and read by below10000(), with the remainder read last.
std::string integer(uint64_t n)
{
    if (n == 0)
        return "ゼロ";
    if (n >= 10'000'000'000'000'000ULL) {
        std::u32string digits;
        for (; n; n /= 10)
            digits.insert(digits.begin(), static_cast<char32_t>(U'0' + n % 10));
        return spelled(digits);
    }
    static constexpr std::array<std::pair<uint64_t, const char*>, 3> units = {
        {{1'000'000'000'000, "チョウ"}, {100'000'000, "オク"}, {10'000, "マン"}}};
    std::string s;
    for (const auto& [scale, name] : units) {
        if (const auto group = static_cast<unsigned>(n / scale)) {
            // A thousand of a unit is counted: 一千万 イッセンマン.
            std::string part = group == 1000 ? "イッセン" : below10000(group);
            if (scale == units[0].first) // イッチョウ, ハッチョウ, ジュッチョウ
                part = replaceEnding(part, {{"イチ", "イッ"}, {"ハチ", "ハッ"}, {"ジュウ", "ジュッ"}});
            s += part + name;
        }
        n %= scale;
    }
    return s + below10000(static_cast<unsigned>(n));
}

// Falls back to the bare number, leaving *used at 0, when no counter follows or the counter has no
// form for n. Otherwise *used covers the counter and any 間 or 中 after it.
std::string counted(uint64_t n, std::u32string_view before, std::u32string_view after, size_t* used)
{
    *used = 0;
    size_t length = 0;
    const Counter* found = counterAt(after, &length);
    if (!found)
        return integer(n);
    const std::u32string_view rest = after.substr(length);
    std::string reading = withCounter(*found, n, firstOfMonth(before, rest));
    if (reading.empty())
        return integer(n);
    *used = length;
    return reading + spanEnding(*found, rest, used);
}

// Empty, with *used 0, when no counter with ten forms follows; KanjiNumerals::read then leaves 何
// to MeCab.
std::string howMany(std::u32string_view after, size_t* used)
{
    *used = 0;
    size_t length = 0;
    const Counter* found = counterAt(after, &length);
    const std::vector<std::string_view> forms = found ? split(found->forms, ' ') : std::vector<std::string_view>();
    if (forms.size() != 10)
        return {};
    *used = length;
    // As after サン: 何本 ナンボン, 何階 ナンガイ.
    return "ナン" + std::string(counterPart(forms[2])) + spanEnding(*found, after.substr(length), used);
}

} // namespace reading_rules
