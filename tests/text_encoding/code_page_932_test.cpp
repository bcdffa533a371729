// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 932 both ways: the window's text to the bytes the library takes,
// and those bytes back to text for the trace and the bundled library.
#include "code_page_932.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(CodePage932, CodePage932AsWindowsWritesIt)
{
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
        {"em dash is the horizontal bar", u"\u2014", "\x81\x5c"},
        {"overline is the full-width macron, not a tilde", u"\u203E", "\x81\x50"},
        {"C1 control has no form", u"\u0080", "?"},
        {"Windows' private one-byte extras have no form", u"\uF8F0\uF8F1\uF8F2\uF8F3", "????"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = code_page_932::encode(c.text);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(bytes.find('\0'), std::string::npos);
    }
}

// Every character of the BMP, the same bytes on Linux (glibc's CP932) and
// on Windows (WideCharToMultiByte, as Wine has it): a hash of each block of
// 4096 characters, made once and checked on both. A block that fails holds a
// character where the two converters part ways; fold() is where they
// are brought together.
TEST(CodePage932, EveryCharacterOfTheBmpTheSameOnEveryPlatform)
{
    constexpr uint64_t expected[16] = {
        0x8e2f07a36834aaff, 0x96d7b490f997f325, 0x764c19df4efb2945, 0x1d35d042b7ab8f66,
        0xe037d5eb43fd61f2, 0x5abe75ad9d9afc79, 0xfa733339b12517bc, 0xbaa7b25a0d9e691f,
        0x9d0208ff1f378014, 0xff57ab0d93bd5f71, 0x96d7b490f997f325, 0x96d7b490f997f325,
        0x96d7b490f997f325, 0x460c0f85705d0b25, 0xd26602c5676d66b1, 0x9c9951421e77cc79,
    };
    for (uint32_t block = 0; block < 16; ++block) {
        std::u16string text;
        for (uint32_t code = block * 0x1000; code < (block + 1) * 0x1000; ++code)
            if (code < 0xD800 || code > 0xDFFF)
                text += static_cast<char16_t>(code);
        uint64_t hash = 0xcbf29ce484222325; // FNV-1a
        for (const char byte : code_page_932::encode(text)) {
            hash ^= static_cast<unsigned char>(byte);
            hash *= 0x100000001b3;
        }
        EXPECT_EQ(hash, expected[block]) << "U+" << std::hex << std::uppercase << block * 0x1000 << " to U+"
                                         << (block * 0x1000 + 0xFFF);
    }
}

TEST(CodePage932, LongTextIsConvertedWhole)
{
    // Longer than any one buffer the conversion works in, with characters
    // that have no form falling across the seams.
    std::u16string text;
    for (int i = 0; i < 20000; ++i)
        text += (i % 7 == 0) ? u"😀" : u"あ";
    const std::string bytes = code_page_932::encode(text);
    size_t questionMarks = 0;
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
    EXPECT_EQ(bytes.size(), questionMarks + 2 * (20000 - questionMarks));
}

// Test texts are written in UTF-8; so are the libraries' own.
TEST(CodePage932, FromUtf8AsFromUtf16)
{
    const struct {
        const char* name;
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {"empty", "", ""},
        {"ascii", "abc", "abc"},
        {"hiragana and a full stop", "こんにちは。", "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\x81\x42"},
        {"half-width katakana", "ｱ", "\xb1"},
        {"wave dash folded as from UTF-16", "\u301C", "\x81\x60"},
        {"beyond the BMP is one character", "a😀b", "a?b"},
        {"a stray continuation byte", "a\x80" "b", "a?b"},
        {"a lead byte cut off", "a\xe3\x81", "a??"},
        {"an overlong slash", "\xc0\xaf", "??"},
        {"an encoded surrogate", "\xed\xa0\x80", "???"},
        {"NUL would end the string early", std::string("a\0b", 3), "a?b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(code_page_932::encode(std::string_view(c.utf8)), c.bytes);
    }
}

// What the library got, read back: the trace shows each byte that starts no
// character as U+FFFD, the bundled library leaves it out; either way the
// rest of the text is read.
TEST(CodePage932, DecodesAsWindowsReadsIt)
{
    using code_page_932::Invalid;
    const struct {
        const char* name;
        std::string bytes;
        std::string replaced;
        std::string skipped;
    } cases[] = {
        {"empty", "", "", ""},
        {"ascii and controls", "a\tb\x01", "a\tb\x01", "a\tb\x01"},
        {"backslash and tilde stay ASCII", "\\~", "\\~", "\\~"},
        {"hiragana", "\x82\xb1\x82\xf1", "こん", "こん"},
        {"half-width katakana", "\xb1\xdf", "ｱﾟ", "ｱﾟ"},
        {"full-width tilde", "\x81\x60", "～", "～"},
        {"full-width yen", "\x81\x8f", "￥", "￥"},
        {"NEC circled digit", "\x87\x40", "①", "①"},
        {"IBM extension", "\xfa\x40", "ⅰ", "ⅰ"},
        {"a byte that starts nothing", "\xff" "a", "\uFFFD" "a", "a"},
        {"Windows' one-byte extras start nothing", "\x80\xa0\xfd\xfe", "\uFFFD\uFFFD\uFFFD\uFFFD", ""},
        {"a lead byte with no trail byte of the code page", "\x82\x20" "a", "\uFFFD a", " a"},
        {"a lead byte cut off at the end", "a\x82", "a\uFFFD", "a"},
        {"invalid between characters", "\x82\xa0\xff\x82\xa0", "あ\uFFFDあ", "ああ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(code_page_932::decode(c.bytes, Invalid::replace), c.replaced);
        EXPECT_EQ(code_page_932::decode(c.bytes, Invalid::skip), c.skipped);
    }
}

// A text that comes in stretches: a character cut between two stretches is
// read whole, from the next one.
TEST(CodePage932, DecodesAStretchAtATime)
{
    code_page_932::Decoder decoder;
    std::string utf8;
    EXPECT_EQ(decoder.decode("a\x82", code_page_932::Invalid::replace, false, utf8), 1u);
    EXPECT_EQ(utf8, "a");
    EXPECT_EQ(decoder.decode("\x82\xa0", code_page_932::Invalid::replace, false, utf8), 2u);
    EXPECT_EQ(utf8, "aあ");
    EXPECT_EQ(decoder.decode("\x82", code_page_932::Invalid::replace, true, utf8), 1u);
    EXPECT_EQ(utf8, "aあ\uFFFD");
    EXPECT_EQ(decoder.decode("", code_page_932::Invalid::replace, true, utf8), 0u);
}

// Every one- and two-byte sequence read back the same on Linux (glibc's
// CP932) and on Windows (MultiByteToWideChar, as Wine has it): a hash of
// the text of each lead byte's 256 pairs, and of the single bytes.
TEST(CodePage932, EveryByteSequenceReadTheSameOnEveryPlatform)
{
    auto fnv = [](const std::string& text) {
        uint64_t hash = 0xcbf29ce484222325; // FNV-1a
        for (const char byte : text) {
            hash ^= static_cast<unsigned char>(byte);
            hash *= 0x100000001b3;
        }
        return hash;
    };
    std::string singles;
    for (int byte = 0; byte < 0x100; ++byte)
        singles += static_cast<char>(byte);
    uint64_t pairs = 0;
    for (int lead = 0x81; lead <= 0xfc; ++lead) {
        if (!code_page_932::isLeadByte(static_cast<unsigned char>(lead)))
            continue;
        std::string text;
        for (int trail = 0; trail < 0x100; ++trail) {
            // A space after each pair, so that a pair read as two characters
            // reads differently from one read as one.
            text += static_cast<char>(lead);
            text += static_cast<char>(trail);
            text += ' ';
        }
        pairs = pairs * 31 + fnv(code_page_932::decode(text));
    }
    EXPECT_EQ(fnv(code_page_932::decode(singles)), 0xe9185c222268c760);
    EXPECT_EQ(pairs, 0x3666746e7d72a8cc);
}

} // namespace
