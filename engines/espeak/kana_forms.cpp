// SPDX-License-Identifier: GPL-3.0-or-later
// Kana as espeak-ng and MeCab should see them: long vowels drawn out,
// iteration marks written out, emoji taken away; and UTF-8 back from code
// points.
#include "reading_rules.h"

#include <unicode/uchar.h>

namespace reading_rules {

std::string longVowels(std::string_view katakana)
{
    // Every kana here is three bytes of UTF-8.
    static constexpr std::string_view oOrU = "オコソトノホモヨロヲゴゾドボポョォウクスツヌフムユルグズヅブプュゥ";
    std::string out;
    out.reserve(katakana.size());
    for (size_t i = 0; i < katakana.size();) {
        if (katakana.substr(i).starts_with("ウ") && out.size() >= 3) {
            const size_t at = oOrU.find(std::string_view(out).substr(out.size() - 3));
            if (at != std::string_view::npos && at % 3 == 0) {
                out += "ー";
                i += 3;
                continue;
            }
        }
        out += katakana[i++];
    }
    return out;
}

namespace {
bool isEmoji(char32_t c)
{
    const auto code = static_cast<UChar32>(c);
    return u_hasBinaryProperty(code, UCHAR_EXTENDED_PICTOGRAPHIC) || u_hasBinaryProperty(code, UCHAR_EMOJI_MODIFIER) ||
        u_hasBinaryProperty(code, UCHAR_REGIONAL_INDICATOR) || c == 0x200D || c == 0xFE0E || c == 0xFE0F || c == 0x20E3 ||
        (c >= 0xE0020 && c <= 0xE007F);
}

// The voiced kana of c, or c itself.
char32_t voiced(char32_t c)
{
    static constexpr std::u32string_view voiceable = U"かきくけこさしすせそたちつてとはひふへほカキクケコサシスセソタチツテトハヒフヘホ";
    if (voiceable.find(c) != std::u32string_view::npos)
        return c + 1;
    if (c == U'う')
        return U'ゔ';
    if (c == U'ウ')
        return U'ヴ';
    return c;
}

bool isKana(char32_t c) { return (c >= U'ぁ' && c <= U'ゖ') || (c >= U'ァ' && c <= U'ヺ'); }
} // namespace

std::u32string prepared(std::u32string_view text, const std::vector<bool>& kept)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (i < kept.size() && kept[i]) {
            out += c;
            continue;
        }
        if (isEmoji(c)) {
            // Said as nothing, but it still parts the words on either side.
            if (!out.empty() && out.back() != U' ')
                out += U' ';
            continue;
        }
        if (c == U'ゝ' || c == U'ヽ' || c == U'ゞ' || c == U'ヾ') {
            // The kana before, again; a mark with none before says nothing.
            if (!out.empty() && isKana(out.back()))
                out += (c == U'ゞ' || c == U'ヾ') ? voiced(out.back()) : out.back();
            continue;
        }
        if (c == U'〃')
            continue;
        out += c;
    }
    return out;
}

std::string utf8(std::u32string_view text)
{
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

} // namespace reading_rules
