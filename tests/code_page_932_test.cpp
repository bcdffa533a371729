// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion of the window's text to code page 932.
#include "code_page_932.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage932, CodePage932AsWindowsWritesIt)
{
    // The text is a std::u16string so that lone surrogates and an embedded NUL can be built. The
    // NUL case passes the length 3 explicitly, since constructing from the literal alone would
    // stop at the NUL.
    const struct {
        const char* name;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {"empty", u"", ""},
        {"ascii and controls", u"a\tb\x01", "a\tb\x01"},
        {"hiragana", u"こんにちは", "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd"},
        {"half-width katakana", u"ｱ", "\xb1"},
        {"full-width tilde", u"～", "\x81\x60"},
        {"NEC circled digit", u"①", "\x87\x40"},
        {"IBM extension", u"ⅰ", "\xfa\x40"},
        {"emoji is one character", u"😀", "?"},
        {"Hangul", u"한", "?"},
        {"combining mark", u"e\u0301", "e?"},
        {"lone high surrogate mid-text", std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},
        {"lone high surrogate at the end", std::u16string(u"a") + char16_t(0xD83D), "a?"},
        {"lone low surrogate", std::u16string(1, char16_t(0xDC00)) + u"b", "?b"},
        {"NUL would end the string early", std::u16string(u"a\0b", 3), "a?b"},
        // Where glibc and Windows part ways, both give Windows' bytes.
        {"wave dash", u"\u301C", "\x81\x60"},
        {"minus sign", u"\u2212", "\x81\x7c"},
        {"double vertical line", u"\u2016", "\x81\x61"},
        {"cent sign", u"\u00A2", "\x81\x91"},
        {"pound sign", u"\u00A3", "\x81\x92"},
        {"not sign", u"\u00AC", "\x81\xca"},
        {"no best fit: a-acute", u"á", "?"},
        {"yen sign is the full-width yen", u"\u00A5", "\x81\x8f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is checked byte for byte and for the absence of any zero byte, because the
        // bytes travel on as a NUL-terminated string.
        const std::string bytes = toCodePage932(c.text);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(bytes.find('\0'), std::string::npos);
    }
}

TEST(CodePage932, LongTextIsConvertedWhole)
{
    // Longer than any one buffer the conversion works in, with characters
    // that have no form falling across the seams.
    std::u16string text;
    // Indices 0, 7, …, 19999 get an emoji, which is 2858 of the 20000. Each emoji takes two UTF-16
    // units but must give one '?'.
    for (int i = 0; i < 20000; ++i)
        text += (i % 7 == 0) ? u"😀" : u"あ";
    const std::string bytes = toCodePage932(text);
    size_t questionMarks = 0;
    // Any byte that is neither '?' nor the start of the expected pair ends the test and reports
    // where it was found.
    for (size_t i = 0; i < bytes.size();) {
        if (bytes[i] == '?') {
            ++questionMarks;
            ++i;
        } else {
            ASSERT_EQ(bytes.compare(i, 2, "\x82\xa0"), 0) << "at byte " << i;
            i += 2;
        }
    }
    EXPECT_EQ(questionMarks, 20000U / 7 + 1);
    // 2858 + 2 × 17142 = 37142 bytes, which rules out anything lost or repeated where the
    // conversion's buffers meet.
    EXPECT_EQ(bytes.size(), questionMarks + 2 * (20000 - questionMarks));
}

} // namespace
