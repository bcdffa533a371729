// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the reading rules ask of a code point or a string, in one place for
// the scanner, the number words and the homographs alike.
namespace reading_rules {

inline bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool isUpper(char32_t c) { return c >= U'A' && c <= U'Z'; }
inline bool isLatin(char32_t c) { return isUpper(c) || (c >= U'a' && c <= U'z'); }
inline bool isMinus(char32_t c) { return c == U'-' || c == U'\u2212'; }
inline bool isKanjiNumeral(char32_t c) { return std::u32string_view(U"〇一二三四五六七八九十百千万億兆").find(c) != std::u32string_view::npos; }
inline char32_t lower(char32_t c) { return isUpper(c) ? c - U'A' + U'a' : c; }

inline bool endsWith(const std::string& s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

// Replaces the first of the (ending, replacement) pairs that s ends with.
inline std::string replaceEnding(std::string s, std::initializer_list<std::pair<std::string_view, std::string_view>> endings)
{
    for (const auto& [ending, replacement] : endings)
        if (endsWith(s, ending)) {
            s.resize(s.size() - ending.size());
            s += replacement;
            break;
        }
    return s;
}

inline std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const size_t end = text.find(separator);
        if (end != 0)
            parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

} // namespace reading_rules
