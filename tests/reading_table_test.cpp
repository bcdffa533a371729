// SPDX-License-Identifier: GPL-3.0-or-later
// The reading the espeak-ng library hands to espeak-ng, sentence by
// sentence: what MeCab alone leaves unread (digits, dates, times, money,
// symbols, Latin letters, half-width kana) against the katakana a Japanese
// reader says. The same code as the library's, linked from its static core.
#include "japanese_reading.h"
#include "reading_rules.h"
#include "text_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* text;
    const char* reading;
};

// Each kind has several sentences: a rule that only works in one place is
// not a rule.
const Case sentences[] = {
    // Integers with 万 and 億, grouping commas, decimals, negatives.
    {"お会計は100円です。", "オカイケイワヒャクエンデス。"},
    {"人口は1億2345万6789人。", "ジンコーワイチオクニセンサンビャクヨンジュウゴマンロクセンナナヒャクハチジュウキュウニン。"},
    {"この町の人口は3万人です。", "コノマチノジンコーワサンマンニンデス。"},
    {"予算は2,500,000円です。", "ヨサンワニヒャクゴジュウマンエンデス。"},
    {"8000と600と300", "ハッセントロッピャクトサンビャク"},
    {"円周率は3.14です。", "エンシューリツワサンテンイチヨンデス。"},
    {"長さは12.5メートル。", "ナガサワジュウニテンゴメートル。"},
    {"0.5秒だけ待って。", "レイテンゴビョーダケマッテ。"},
    {"1.5万人と8.5%", "イッテンゴマンニントハッテンゴパーセント"},
    {"気温は-5℃まで下がった。", "キオンワマイナスゴドマデサガッタ。"},
    {"-273.15℃は絶対零度。", "マイナスニヒャクナナジュウサンテンイチゴドワゼッタイレイド。"},
    // Dates: 年, 月 as ガツ, 日 with its own readings.
    {"今日は12月1日です。", "キョーワジュウニガツツイタチデス。"},
    {"4月2日と7月3日に会議がある。", "シガツフツカトシチガツミッカニカイギガアル。"},
    {"9月20日は休みです。", "クガツハツカワヤスミデス。"},
    {"2024年1月14日に生まれた。", "ニセンニジュウヨネンイチガツジュウヨッカニウマレタ。"},
    {"3月24日の午後", "サンガツニジュウヨッカノゴゴ"},
    {"5日、6日、8日、10日", "イツカ、ムイカ、ヨウカ、トオカ"},
    // Times: 時, 分 as フン or プン.
    {"毎朝7時に起きる。", "マイアサシチジニオキル。"},
    {"4時9分に着いた。", "ヨジキュウフンニツイタ。"},
    {"会議は10時30分からです。", "カイギワジュウジサンジュップンカラデス。"},
    {"開始は9:45です。", "カイシワクジヨンジュウゴフンデス。"},
    {"1分、3分、6分、8分、10分", "イップン、サンプン、ロップン、ハップン、ジュップン"},
    // Counters that change the number's sound.
    {"3人で5回、2個ずつ食べた。", "サンニンデゴカイ、ニコズツタベタ。"},
    {"20歳の誕生日、1人で3か月。", "ハタチノタンジョービ、ヒトリデサンカゲツ。"},
    {"3分の1を残す。", "サンブンノイチヲノコス。"},
    // Digit by digit: hyphenated runs and codes with a leading zero.
    {"電話番号は03-1234-5678です。", "デンワバンゴーワゼロサンノイチニーサンヨンノゴーロクナナハチデス。"},
    {"郵便番号は100-0001です。", "ユービンバンゴーワイチゼロゼロノゼロゼロゼロイチデス。"},
    {"暗証番号は0120です。", "アンショーバンゴーワゼロイチニーゼロデス。"},
    // Symbols.
    {"降水確率は30%です。", "コースイカクリツワサンジュウパーセントデス。"},
    {"1+1=2です。", "イチプラスイチイコールニデス。"},
    {"東京・大阪・名古屋", "トーキョー、オーサカ、ナゴヤ"},
    // Latin: capitals as letter names, other words kept for English, apart.
    {"NHKのニュースを見た。", "エヌエイチケーノニュースヲミタ。"},
    {"PDFファイルを開く。", "ピーディーエフファイルヲヒラク。"},
    {"USBメモリとCDを買った。", "ユーエスビーメモリトシーディーヲカッタ。"},
    {"iPhoneとAndroidの違い", "iPhone ト Android ノチガイ"},
    {"Helloと言った。", "Hello トイッタ。"},
    // Half-width kana and full-width letters, through NFKC.
    {"ｶﾀｶﾅのﾃｷｽﾄです｡", "カタカナノテキストデス。"},
    {"ﾊﾝｶｸｶﾅﾃﾞｽ", "ハンカクカナデス"},
    {"１２３と全角の数字", "ヒャクニジュウサントゼンカクノスージ"},
    {"ＡＢＣと全角の文字", "エービーシートゼンカクノモジ"},
};

class Reading : public ::testing::TestWithParam<Case> {
protected:
    static JapaneseReading& reading()
    {
        static JapaneseReading loaded;
        return loaded;
    }
};

TEST_P(Reading, IsWhatAJapaneseReaderSays)
{
    ASSERT_TRUE(reading().ready()) << reading().error();
    EXPECT_EQ(reading().readAll(GetParam().text), GetParam().reading) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Sentences, Reading, ::testing::ValuesIn(sentences));

TEST(ReadingIntegers, ReachTheLargeUnits)
{
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "ゼロ"},
        {10, "ジュウ"},
        {1'000, "セン"},
        {10'000, "イチマン"},
        {1'000'000'000'000, "イッチョウ"},
        {8'000'000'000'000, "ハッチョウ"},
        {100'000'001, "イチオクイチ"},
        {10'000'000'000'000'000ULL, "イチゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロ"},
    };
    for (const auto& [n, reading] : cases)
        EXPECT_EQ(reading_rules::integer(n), reading) << n;
}

// The pieces speech is cut into: at each end mark, never inside a number,
// and never longer than the bound.
TEST(TextPieces, EndAtMarksAndStayBounded)
{
    const struct {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"はい。いいえ！本当？", {"はい。", "いいえ！", "本当？"}},
        {"まず、次に､最後に｡", {"まず、", "次に､", "最後に｡"}},
        {"Yes, 3.14 and 1,000. Done!?", {"Yes,", " 3.14 and 1,000.", " Done!?"}},
        {"一行目\n二行目\r\n", {"一行目\n", "二行目\r\n"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> pieces;
        for (size_t at = 0; at < c.text.size();)
            pieces.emplace_back(text_pieces::next(c.text, &at));
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }

    std::string unmarked;
    for (int i = 0; i < 1000; ++i)
        unmarked += "あいうえお abcde ";
    size_t total = 0;
    for (size_t at = 0; at < unmarked.size();) {
        const std::string_view piece = text_pieces::next(unmarked, &at);
        ASSERT_FALSE(piece.empty());
        size_t codePoints = 0;
        for (const char c : piece)
            codePoints += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
        ASSERT_LE(codePoints, text_pieces::maxPiece);
        // Cut after a space, not inside a word.
        ASSERT_EQ(piece.back(), ' ');
        total += piece.size();
    }
    EXPECT_EQ(total, unmarked.size());
}

} // namespace
