// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// What the probe has the library speak, in code page 932 as the window sends
// it, each known to both of the probe's processes by name.
namespace probe::texts {

inline constexpr std::string_view shortText = "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd"; // こんにちは
inline constexpr size_t longCharacters = 100000;
// 今日は良い天気ですね。明日も晴れるでしょう。: about two seconds at an
// ordinary speed, with vowels long enough for a pitch to be heard.
inline constexpr std::string_view sentence =
    "\x8d\xa1\x93\xfa\x82\xcd\x97\xc7\x82\xa2\x93\x56\x8b\x43\x82\xc5\x82\xb7\x82\xcb\x81\x42"
    "\x96\xbe\x93\xfa\x82\xe0\x90\xb0\x82\xea\x82\xe9\x82\xc5\x82\xb5\x82\xe5\x82\xa4\x81\x42";
// The long text, that many sentences: long enough to be stopped halfway.
inline constexpr int longSentences = 15;

// The text a name stands for; empty for a name it does not know.
inline std::string byName(std::string_view name)
{
    if (name == "short")
        return std::string(shortText);
    if (name == "long") {
        // あいうえおかきくけこ, over and over
        constexpr std::string_view unit = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8"
                                          "\x82\xa9\x82\xab\x82\xad\x82\xaf\x82\xb1";
        std::string text;
        text.reserve(longCharacters * 2);
        for (size_t i = 0; i < longCharacters / 10; ++i)
            text += unit;
        return text;
    }
    if (name == "sentence")
        return std::string(sentence);
    if (name == "sentences") {
        std::string text;
        for (int i = 0; i < longSentences; ++i)
            text += sentence;
        return text;
    }
    return {};
}

// How a report names it.
inline std::string describe(std::string_view name)
{
    if (name == "short")
        return "short text";
    if (name == "long")
        return std::to_string(longCharacters) + " characters";
    if (name == "sentence")
        return "a sentence";
    if (name == "sentences")
        return std::to_string(longSentences) + " sentences";
    return std::string(name);
}

} // namespace probe::texts
