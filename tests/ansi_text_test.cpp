// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion of the window's text to code page 932.
#include "ansi_text.h"

#include <gtest/gtest.h>

namespace {

// Each case is compared byte for byte. The second check must hold for every case because the
// result is handed on as a NUL-terminated string, so a NUL in the text has to come out as '?', as
// the last case shows.
TEST(AnsiText, CodePage932AsWindowsWritesIt)
{
    const struct {
        const char* name;
        QString text;
        std::string bytes;
    } cases[] = {
        {"empty", "", ""},
        {"ascii and controls", QString::fromLatin1("a\tb\x01"), "a\tb\x01"},
        {"hiragana", u"こんにちは"_qs, "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd"},
        {"half-width katakana", u"ｱ"_qs, "\xb1"},
        {"wave dash is the full-width tilde", u"～"_qs, "\x81\x60"},
        {"NEC circled digit", u"①"_qs, "\x87\x40"},
        {"IBM extension", u"ⅰ"_qs, "\xfa\x40"},
        {"emoji is one character", u"😀"_qs, "?"},
        {"Hangul", u"한"_qs, "?"},
        {"combining mark", u"e\u0301"_qs, "e?"},
        {"lone high surrogate mid-text", QString(u"a"_qs) + QChar(0xD800) + u"b"_qs, "a?b"},
        {"lone high surrogate at the end", QString(u"a"_qs) + QChar(0xD83D), "a?"},
        {"lone low surrogate", QString(QChar(0xDC00)) + u"b"_qs, "?b"},
        {"NUL would end the string early", QString(u"a"_qs) + QChar(0) + u"b"_qs, "a?b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = toAnsiCodePage(c.text);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(bytes.find('\0'), std::string::npos);
    }
}

TEST(AnsiText, LongTextIsConvertedWhole)
{
    // Longer than any one buffer the conversion works in, with characters
    // that have no form falling across the seams.
    QString text;
    // An emoji goes at every seventh index (i = 0, 7, …, 19999), which makes 20000 / 7 + 1 = 2858
    // of them. Each is two UTF-16 units, yet must yield a single '?'.
    for (int i = 0; i < 20000; ++i)
        text += (i % 7 == 0) ? QString(u"😀"_qs) : QString(u"あ"_qs);
    const std::string bytes = toAnsiCodePage(text);
    size_t questionMarks = 0;
    // The output is walked as one-byte question marks and two-byte units. Any other byte stops the
    // test and reports its offset.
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
    // 2858 question marks plus 2 × 17142 bytes gives 37142 bytes, so no character was dropped or
    // doubled at a buffer seam.
    EXPECT_EQ(bytes.size(), questionMarks + 2 * (20000 - questionMarks));
}

} // namespace
