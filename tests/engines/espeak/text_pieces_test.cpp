// SPDX-License-Identifier: GPL-3.0-or-later
// The espeak-ng library decodes a code page 932 text only as far as the
// piece it speaks next: the pieces are the same as if the whole text had
// been decoded first, wherever a stretch of decoding happens to end.
#include "text_pieces.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Cp932Decoder = code_page_932::Decoder;
using text_pieces::Pieces;

std::string repeated(const std::string& unit, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

// "あ", "。", "、" and half-width "ｱ" in code page 932.
const std::string a = "\x82\xa0";
const std::string maru = "\x81\x42";
const std::string ten = "\x81\x41";
const std::string halfA = "\xb1";

// As the library decodes: a byte that starts no character is left out.
constexpr auto skip = code_page_932::Invalid::skip;

std::vector<std::string> wholeThenSplit(const std::string& cp932)
{
    Cp932Decoder decoder;
    std::string utf8;
    decoder.decode(cp932, skip, true, utf8);
    std::vector<std::string> pieces;
    for (size_t at = 0; at < utf8.size();)
        pieces.emplace_back(text_pieces::next(utf8, &at));
    return pieces;
}

std::vector<std::string> pieceByPiece(const std::string& cp932)
{
    Cp932Decoder decoder;
    Pieces text = Pieces::fromCp932(cp932);
    std::vector<std::string> pieces;
    for (std::string_view piece; !(piece = text.next(decoder)).empty();)
        pieces.emplace_back(piece);
    return pieces;
}

struct Case {
    const char* what;
    std::string cp932;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class PiecesOfCp932 : public ::testing::TestWithParam<Case> {};

TEST_P(PiecesOfCp932, AreThoseOfTheWholeTextDecodedFirst)
{
    const std::vector<std::string> expected = wholeThenSplit(GetParam().cp932);
    const std::vector<std::string> got = pieceByPiece(GetParam().cp932);
    ASSERT_EQ(got.size(), expected.size()) << GetParam().what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << GetParam().what << ", piece " << i;
}

std::vector<Case> cases()
{
    std::vector<Case> all = {
        {"empty", ""},
        {"short", a + a + maru},
        {"no marks, many pieces long", repeated(a, 1000)},
        {"a run of marks past several stretches", a + repeated(maru, 3000) + a + ten},
        {"marks and text alternating", repeated(a + a + a + ten, 2000)},
        {"half-width kana, one byte each", repeated(halfA, 5000) + maru + repeated(halfA, 50)},
        {"bytes that start no character, and a lead byte at the very end", repeated(a + "\x80" + a + "\xa0", 600) + "\x82"},
        {"words with spaces and no marks", repeated("abc def ", 500)},
        {"digits with a point and a comma", repeated("3.14,1,000. ", 300)},
    };
    // A two-byte character, and a decimal point, at every place around the
    // first stretch's end: ASCII bytes in front shift them along.
    for (size_t shift = 0; shift < 8; ++shift) {
        const std::string front(790 + shift, 'x');
        all.push_back({"a character across a stretch's end", front + repeated(a, 20) + maru});
        all.push_back({"a number across a stretch's end", std::string(795 + shift, ' ') + "12345.678." + a});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Texts, PiecesOfCp932, ::testing::ValuesIn(cases()));

TEST(PiecesOfCp932, TheFirstPieceDecodesOnlyANearbyStretch)
{
    // 3 million characters: what is held after the first piece is the copy
    // and a few pieces' worth of UTF-8, not the whole text decoded.
    const std::string text = repeated(a + a + a + ten, 750000);
    Cp932Decoder decoder;
    Pieces pieces = Pieces::fromCp932(text);
    const size_t copy = Pieces::heldBytes(text.size());
    EXPECT_EQ(pieces.next(decoder), "あああ、");
    EXPECT_LT(pieces.heldBytes(), copy + 64 * 1024);
    // And it stays so on the way through.
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(pieces.next(decoder), "あああ、") << i;
    EXPECT_LT(pieces.heldBytes(), copy + 64 * 1024);
}

// The caller's copy of a text, small or in a mapping of its own: the same
// pieces, and it holds what the queue was told it would.
TEST(PiecesOfCp932, ACopyOfTheCallersTextIsTheSameOnEitherSideOfTheMappingSize)
{
    for (const size_t size : {size_t{4}, size_t{256} << 10, (size_t{3} << 20) + 6}) {
        std::string text = repeated(repeated(a, 5) + maru + repeated(halfA, 6) + ten, size / 20 + 1);
        text.resize(size);
        Cp932Decoder decoder;
        Pieces copy = Pieces::copyCp932(text.data(), text.size());
        EXPECT_EQ(copy.heldBytes(), Pieces::heldBytesOfCopy(size)) << size;
        // A short one is inside the string object.
        EXPECT_GE(copy.heldBytes(), size > 64 ? size : 0) << size;
        // Moved, as the queue moves it.
        Pieces moved = std::move(copy);
        std::vector<std::string> pieces;
        for (std::string_view piece; !(piece = moved.next(decoder)).empty();)
            pieces.emplace_back(piece);
        EXPECT_EQ(pieces, pieceByPiece(text)) << size;
    }
}

// Into the spare the speech thread keeps, and into the memory a copy let
// go leaves for the next: a shorter text after a longer one is that text
// alone, and each counts what it takes, not the spare's size.
TEST(PiecesOfCp932, ACopyIntoTheSpareIsThatTextAloneAndCountsItsOwnSize)
{
    Pieces::keepSpareCopy(size_t{8} << 20);
    for (const size_t size : {(size_t{3} << 20) + 2, size_t{300} << 10, size_t{256} << 10, (size_t{2} << 20) + 7}) {
        // Pieces of a dozen characters, so that there are not millions.
        const std::string unit = repeated(size % 2 == 0 ? a : halfA, 11) + maru;
        const std::string text = repeated(unit, size / unit.size() + 1).substr(0, size);
        Cp932Decoder decoder;
        Pieces copy = Pieces::copyCp932(text.data(), text.size());
        EXPECT_EQ(copy.heldBytes(), Pieces::heldBytesOfCopy(size)) << size;
        std::vector<std::string> pieces;
        for (std::string_view piece; !(piece = copy.next(decoder)).empty();)
            pieces.emplace_back(piece);
        EXPECT_EQ(pieces, pieceByPiece(text)) << size;
    }
}

TEST(PiecesOfUtf8, AreThePiecesOfTheText)
{
    Cp932Decoder decoder;
    Pieces pieces = Pieces::fromUtf8("はい。いいえ、\nそう");
    EXPECT_EQ(pieces.next(decoder), "はい。");
    EXPECT_EQ(pieces.next(decoder), "いいえ、\n");
    EXPECT_EQ(pieces.next(decoder), "そう");
    EXPECT_EQ(pieces.next(decoder), "");
}

TEST(Cp932Decoder, LeavesACutLeadByteForTheNextStretch)
{
    Cp932Decoder decoder;
    std::string utf8;
    EXPECT_EQ(decoder.decode(a + "\x82", skip, false, utf8), 2u);
    EXPECT_EQ(utf8, "あ");
    EXPECT_EQ(decoder.decode("\x82", skip, true, utf8), 1u) << "at the end it is skipped";
    EXPECT_EQ(utf8, "あ");
    EXPECT_EQ(decoder.decode("\xff" + a, skip, false, utf8), 3u);
    EXPECT_EQ(utf8, "ああ");
}

} // namespace
