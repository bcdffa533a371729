// SPDX-License-Identifier: GPL-3.0-or-later
// The reading the espeak-ng library hands to espeak-ng, sentence by
// sentence: what MeCab alone leaves unread or misreads (digits and kanji
// numerals with their counters, dates, times, money, addresses, symbols,
// Latin letters, half-width kana, iteration marks, emoji, long vowels)
// against the katakana a Japanese reader says. The same code as the library's, linked from its static core.
#include "japanese_reading.h"
#include "reading_rules.h"
#include "text_pieces.h"

#include <espeak-ng/speak_lib.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* text;
    const char* reading;
};

// CTest names each sentence's test after this: the text, not its address.
void PrintTo(const Case& c, std::ostream* out) { *out << c.text; }

// Each kind has several sentences: a rule that only works in one place is
// not a rule.
const Case sentences[] = {
    // Integers with 万 and 億, grouping commas, decimals, negatives.
    {"お会計は100円です。", "オカイケイワヒャクエンデス。"},
    {"人口は1億2345万6789人。", "ジンコーワイチオクニセンサンビャクヨンジューゴマンロクセンナナヒャクハチジューキューニン。"},
    {"この町の人口は3万人です。", "コノマチノジンコーワサンマンニンデス。"},
    {"予算は2,500,000円です。", "ヨサンワニヒャクゴジューマンエンデス。"},
    {"8000と600と300", "ハッセントロッピャクトサンビャク"},
    {"円周率は3.14です。", "エンシューリツワサンテンイチヨンデス。"},
    {"長さは12.5メートル。", "ナガサワジューニテンゴメートル。"},
    {"0.5秒だけ待って。", "レイテンゴビョーダケマッテ。"},
    {"1.5万人と8.5%", "イッテンゴマンニントハッテンゴパーセント"},
    {"気温は-5℃まで下がった。", "キオンワマイナスゴドマデサガッタ。"},
    {"-273.15℃は絶対零度。", "マイナスニヒャクナナジューサンテンイチゴドワゼッタイレイド。"},
    // Dates: 年, 月 as ガツ, 日 with its own readings.
    {"今日は12月1日です。", "キョーワジューニガツツイタチデス。"},
    {"4月2日と7月3日に会議がある。", "シガツフツカトシチガツミッカニカイギガアル。"},
    {"9月20日は休みです。", "クガツハツカワヤスミデス。"},
    {"2024年1月14日に生まれた。", "ニセンニジューヨネンイチガツジューヨッカニウマレタ。"},
    {"3月24日の午後", "サンガツニジューヨッカノゴゴ"},
    {"5日、6日、8日、10日", "イツカ、ムイカ、ヨーカ、トオカ"},
    // Times: 時, 分 as フン or プン.
    {"毎朝7時に起きる。", "マイアサシチジニオキル。"},
    {"4時9分に着いた。", "ヨジキューフンニツイタ。"},
    {"会議は10時30分からです。", "カイギワジュージサンジュップンカラデス。"},
    {"開始は9:45です。", "カイシワクジヨンジューゴフンデス。"},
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
    {"降水確率は30%です。", "コースイカクリツワサンジューパーセントデス。"},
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
    {"１２３と全角の数字", "ヒャクニジューサントゼンカクノスージ"},
    {"ＡＢＣと全角の文字", "エービーシートゼンカクノモジ"},
    // Counters after digits: the number's last sound and the counter's own change.
    {"傘を3本持ってきた。", "カサヲサンボンモッテキタ。"},
    {"猫が1匹と犬が6匹いる。", "ネコガイッピキトイヌガロッピキイル。"},
    {"コーヒーを1杯ください。", "コーヒーヲイッパイクダサイ。"},
    {"ビールを3杯飲んだ。", "ビールヲサンバイノンダ。"},
    {"本を1冊と雑誌を8冊買った。", "ホンヲイッサツトザッシヲハッサツカッタ。"},
    {"靴下を1足ください。", "クツシタヲイッソククダサイ。"},
    {"靴を3足そろえた。", "クツヲサンゾクソロエタ。"},
    {"家が3軒並んでいる。", "イエガサンゲンナランデイル。"},
    {"事務所は8階にあります。", "ジムショワハッカイニアリマス。"},
    {"3階まで歩いた。", "サンガイマデアルイタ。"},
    {"りんごを10個買った。", "リンゴヲジュッコカッタ。"},
    {"紙を2枚ください。", "カミヲニマイクダサイ。"},
    {"車が4台止まっている。", "クルマガヨンダイトマッテイル。"},
    {"メールが1件届いた。", "メールガイッケントドイタ。"},
    {"息子は6歳になった。", "ムスコワロクサイニナッタ。"},
    {"100歳まで生きたい。", "ヒャクサイマデイキタイ。"},
    {"1週間で終わる。", "イッシューカンデオワル。"},
    {"半年は6か月です。", "ハントシワロッカゲツデス。"},
    {"2か所を直した。", "ニカショヲナオシタ。"},
    {"花を100本植えた。", "ハナヲヒャッポンウエタ。"},
    {"鳥が3羽飛んでいる。", "トリガサンバトンデイル。"},
    {"牛が1頭いる。", "ウシガイットーイル。"},
    {"試験は100点だった。", "シケンワヒャクテンダッタ。"},
    {"手紙を1通書いた。", "テガミヲイッツーカイタ。"},
    // Counters after kanji numerals, and 何.
    {"一匹の猫がいた。", "イッピキノネコガイタ。"},
    {"鉛筆を六本使う。", "エンピツヲロッポンツカウ。"},
    {"三冊の本を読んだ。", "サンサツノホンヲヨンダ。"},
    {"ご飯を二杯食べた。", "ゴハンヲニハイタベタ。"},
    {"八階の窓から見た。", "ハッカイノマドカラミタ。"},
    {"三足の靴を買った。", "サンゾクノクツヲカッタ。"},
    {"家が十軒ある。", "イエガジュッケンアル。"},
    {"二十三本の線を引く。", "ニジューサンボンノセンヲヒク。"},
    {"何本ありますか。", "ナンボンアリマスカ。"},
    {"何階ですか。", "ナンガイデスカ。"},
    // Kanji numerals as numbers, through the same rules.
    {"人口は三百万人です。", "ジンコーワサンビャクマンニンデス。"},
    {"六百円のお弁当", "ロッピャクエンノオベントー"},
    {"八千メートルの山", "ハッセンメートルノヤマ"},
    {"二〇二四年の夏", "ニセンニジューヨネンノナツ"},
    {"五十歳の誕生日", "ゴジュッサイノタンジョービ"},
    // Currency signs before or after the number.
    {"￥1,200のランチ", "センニヒャクエンノランチ"},
    {"$5のコーヒーと€30の本", "ゴドルノコーヒートサンジューユーロノホン"},
    {"本は12€でした。", "ホンワジューニユーロデシタ。"},
    {"¥4でした。", "ヨエンデシタ。"},
    // Addresses: symbols by name, known parts as words or letters, a name before @ as Japanese, other words in English.
    {"詳しくは https://www.example.jp/help を見てください。", "クワシクワ エイチティーティーピーエスコロンスラッシュスラッシュダブリューダブリューダブリュードット example ドットジェーピースラッシュ help ヲミテクダサイ。"},
    {"連絡先は hanako.suzuki@example.ne.jp です。", "レンラクサキワ ハナコドットスズキアット example ドットエヌイードットジェーピー デス。"},
    {"www.example.com に書いてある。", "ダブリューダブリューダブリュードット example ドットコム ニカイテアル。"},
    {"サイトは http://example.org/about です。", "サイトワ エイチティーティーピーコロンスラッシュスラッシュ example ドットオルグスラッシュ about デス。"},
    // Clock times with a leading zero.
    {"始業は08:30です。", "シギョーワハチジサンジュップンデス。"},
    {"締め切りは07:05です。", "シメキリワシチジゴフンデス。"},
    {"00:15に寝た。", "レイジジューゴフンニネタ。"},
    // Iteration marks outside the dictionary's words.
    {"こゝろの旅", "ココロノタビ"},
    {"バナヽを買った。", "バナナヲカッタ。"},
    {"すゞしい風が吹く。", "スズシイカゼガフク。"},
    // Long vowels written with ウ, but not a verb's own ending.
    {"一緒に行きましょう。", "イッショニイキマショー。"},
    {"早く寝よう。", "ハヤクネヨー。"},
    {"問題は何もないでしょう。", "モンダイワナニモナイデショー。"},
    {"それを言う。", "ソレヲイウ。"},
    // Context: the first of a month, or one day.
    {"昨日は8日だった。", "キノーワヨーカダッタ。"},
    {"夏休みは一日中寝ていた。", "ナツヤスミワイチニチジューネテイタ。"},
    {"再来月の一日に引っ越す。", "サライゲツノツイタチニヒッコス。"},
    {"今月1日から始まる。", "コンゲツツイタチカラハジマル。"},
    {"一日で終わった。", "イチニチデオワッタ。"},
    // Emoji are said as nothing, whatever they are.
    {"ありがとう🙏", "アリガトー"},
    {"おはよう☀️ございます", "オハヨー ゴザイマス"},
    {"🇯🇵のチーム", "ノチーム"},
    {"家族で出かけた👨‍👩‍👧", "カゾクデデカケタ"},
    // Spans and other counters.
    {"1分間だけ待って。", "イップンカンダケマッテ。"},
    {"3日間休んだ。", "ミッカカンヤスンダ。"},
    {"一年中暖かい。", "イチネンジューアタタカイ。"},
    {"14時に会おう。", "ジューヨジニアオー。"},
    {"9時15分に出る。", "クジジューゴフンニデル。"},
    {"4年生の息子", "ヨネンセイノムスコ"},
    // Kanji times and dates, and a thousand of a unit.
    {"十時十分に始めます。", "ジュージジュップンニハジメマス。"},
    {"準備は十分です。", "ジュンビワジューブンデス。"},
    {"七月七日は七夕。", "シチガツナノカワタナバタ。"},
    {"毎月一日に払う。", "マイツキツイタチニハラウ。"},
    {"宝くじで一千万円当たった。", "タカラクジデイッセンマンエンアタッタ。"},
    {"人口は1500万人。", "ジンコーワセンゴヒャクマンニン。"},
    // Words that hold a numeral keep the dictionary's reading.
    {"六本木で一休みした。", "ロッポンギデヒトヤスミシタ。"},
    {"八百屋で一生懸命働く。", "ヤオヤデイッショーケンメイハタラク。"},
    {"十人十色の考え", "ジューニントイロノカンガエ"},
    {"二十歳の誕生日", "ハタチノタンジョービ"},
    {"一石二鳥だ。", "イッセキニチョーダ。"},
    {"四六時中考えている。", "シロクジチューカンガエテイル。"},
    {"三日坊主で終わった。", "ミッカボーズデオワッタ。"},
    // Where a counter's kanji starts another word, or a colon is no clock.
    {"1足す1は2です。", "イチタスイチワニデス。"},
    {"答えは2通りある。", "コタエワフタトオリアル。"},
    {"一通り読んだ。", "ヒトトオリヨンダ。"},
    {"3:2で勝った。", "サンタイニデカッタ。"},
    {"1.5杯の水", "イッテンゴハイノミズ"},
    // 丁目 in addresses, with digits and with kanji.
    {"梅田3丁目に住む。", "ウメダサンチョーメニスム。"},
    {"銀座1丁目と8丁目", "ギンザイッチョーメトハッチョーメ"},
    {"本町三丁目の交差点", "ホンマチサンチョーメノコーサテン"},
    // A weekday in brackets after a date, full-width or not.
    {"4月1日(火)に会う。", "シガツツイタチカニアウ。"},
    {"5月3日（土）と5月5日（月）", "ゴガツミッカドトゴガツイツカゲツ"},
    {"7/31(水)必着", "シチガツサンジューイチニチスイヒッチャク"},
    // Dates with slashes: a month's and a day's parts, with a year or not.
    {"締め切りは7/31です。", "シメキリワシチガツサンジューイチニチデス。"},
    {"12/1から始まる。", "ジューニガツツイタチカラハジマル。"},
    {"2024/7/31に届く。", "ニセンニジューヨネンシチガツサンジューイチニチニトドク。"},
    {"2024/4に入社した。", "ニセンニジューヨネンシガツニニューシャシタ。"},
    // Enclosed and squared characters, by their meaning.
    {"㈱山田商事に勤める。", "カブシキガイシャヤマダショージニツトメル。"},
    {"㈲田中工務店", "ユーゲンガイシャタナカコームテン"},
    {"㍻元年の話", "ヘイセイガンネンノハナシ"},
    {"あと5㌔走る。", "アトゴキロハシル。"},
    {"重さは3㎏です。", "オモサワサンキログラムデス。"},
    // Laughs and the like in brackets.
    {"面白すぎる（笑）", "オモシロスギルワライ"},
    {"また失敗した(泣)", "マタシッパイシタナキ"},
    // Abbreviations before numbers, and ranges with 〜 or ~.
    {"背番号No.3の選手", "セバンゴーナンバーサンノセンシュ"},
    {"№1の店", "ナンバーイチノミセ"},
    {"p.12を見て。", "ジューニページヲミテ。"},
    {"pp.12-15を読む。", "ジューニカラジューゴページヲヨム。"},
    {"12〜15人が来る。", "ジューニカラジューゴニンガクル。"},
    {"3~5日かかる。", "サンカライツカカカル。"},
    {"10時〜12時まで", "ジュージカラジューニジマデ"},
    // Units of measure in Latin letters after numbers; not a longer word.
    {"駅まで3kmを走る。", "エキマデサンキロメートルヲハシル。"},
    {"砂糖100gと牛乳200mL", "サトーヒャクグラムトギューニューニヒャクミリリットル"},
    {"体重は60kgで身長は170cm。", "タイジューワロクジューキログラムデシンチョーワヒャクナナジューセンチメートル。"},
    {"2.5mと5mmと1.5L", "ニテンゴメートルトゴミリメートルトイッテンゴリットル"},
    {"5minだけ", "ゴ min ダケ"},
    // An iteration mark in a word MeCab knows as written stays for it.
    {"いすゞの車に乗る。", "イスズノクルマニノル。"},
    {"こゝろとみすゞ", "ココロトミスズ"},
    // 行った: went, unless it has an object (conducted).
    {"1人で行った。", "ヒトリデイッタ。"},
    {"友達と行って帰った。", "トモダチトイッテカエッタ。"},
    {"会議を行った。", "カイギヲオコナッタ。"},
    // Homographs their neighbours settle, each both ways.
    {"このカレーは辛い。", "コノカレーワカライ。"},
    {"辛いラーメンを食べた。", "カライラーメンヲタベタ。"},
    {"別れが辛い。", "ワカレガツライ。"},
    {"仕事が辛くて泣いた。", "シゴトガツラクテナイタ。"},
    {"市場で魚を買った。", "イチバデサカナヲカッタ。"},
    {"株式市場が下がった。", "カブシキシジョーガサガッタ。"},
    {"人気のない夜道を歩く。", "ヒトケノナイヨミチヲアルク。"},
    {"人気のある歌手だ。", "ニンキノアルカシュダ。"},
    // A ウ that is a vowel of its own, not the end of a long vowel.
    {"湖のほとりで休む。", "ミズウミノホトリデヤスム。"},
    // Postal codes and telephone numbers, digit by digit with ノ.
    {"〒530-0001 大阪市", "ユービンバンゴーゴーサンゼロノゼロゼロゼロイチ オーサカシ"},
    {"電話は06-6123-4567です。", "デンワワゼロロクノロクイチニーサンノヨンゴーロクナナデス。"},
    {"090-1234-5678に電話して。", "ゼロキューゼロノイチニーサンヨンノゴーロクナナハチニデンワシテ。"},
};

// Loaded once: MeCab's dictionary takes a while.
JapaneseReading& reading()
{
    static JapaneseReading loaded;
    return loaded;
}

class Reading : public ::testing::TestWithParam<Case> {};

TEST_P(Reading, IsWhatAJapaneseReaderSays)
{
    ASSERT_TRUE(reading().ready()) << reading().error();
    EXPECT_EQ(reading().readAll(GetParam().text), GetParam().reading) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Sentences, Reading, ::testing::ValuesIn(sentences));

// The melody of a sentence goes on sinking over the pieces it is said in:
// the piece after 、 starts lower, the piece after 。 and a text without a
// mark at its end start at the top.
TEST(ReadingPieces, CarryTheSentencesDeclinationOverAComma)
{
    JapaneseReading& r = reading();
    if (!r.accents())
        GTEST_SKIP() << "no accent dictionary";
    r.readRuns("はい。"); // a sentence's end first, whatever was read before
    auto firstLowered = [&r](const char* piece) {
        const std::vector<JapaneseReading::Run> runs = r.readRuns(piece);
        return runs.empty() || runs[0].phrases.empty() ? -1.0 : runs[0].phrases[0].lowered;
    };
    EXPECT_EQ(firstLowered("雨が降ったので、"), 0.0);
    EXPECT_GT(firstLowered("傘を持って駅まで歩きました。"), 1.0);
    EXPECT_EQ(firstLowered("次の日は晴れた。"), 0.0);
    EXPECT_EQ(firstLowered("昨日は"), 0.0);
    EXPECT_EQ(firstLowered("今日は晴れ"), 0.0);
}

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
        {10'000'000, "イッセンマン"},
        {15'000'000, "センゴヒャクマン"},
        {10'000'000'000'000'000ULL, "イチゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロゼロ"},
    };
    for (const auto& [n, reading] : cases)
        EXPECT_EQ(reading_rules::integer(n), reading) << n;
}

// The counter table's rules over the whole range of numbers: the last digit
// or ten decides, 百 geminates only before k and p, 千 and 万 voice as 3
// does, and a word of its own stands only for its number alone.
TEST(ReadingCounters, ChangeTheLastSoundOnly)
{
    const struct {
        uint64_t n;
        std::u32string_view after;
        const char* reading;
        size_t used;
    } cases[] = {
        {1, U"本", "イッポン", 1},          {11, U"本", "ジュウイッポン", 1},     {20, U"本", "ニジュッポン", 1},
        {300, U"本", "サンビャッポン", 1},   {1000, U"本", "センボン", 1},          {10'000, U"本", "イチマンボン", 1},
        {100'000'000, U"本", "イチオクホン", 1}, {100, U"冊", "ヒャクサツ", 1},      {100, U"回", "ヒャッカイ", 1},
        {2, U"人", "フタリ", 1},            {12, U"人", "ジュウニニン", 1},        {14, U"人", "ジュウヨニン", 1},
        {14, U"日", "ジュウヨッカ", 1},      {17, U"日", "ジュウシチニチ", 1},      {24, U"日間", "ニジュウヨッカカン", 2},
        {1, U"日中", "イチニチジュウ", 2},    {0, U"時", "レイジ", 1},               {19, U"時", "ジュウクジ", 1},
        {20, U"歳", "ハタチ", 1},            {30, U"歳", "サンジュッサイ", 1},      {4, U"つ", "ヨッツ", 1},
        {11, U"つ", "ジュウイチ", 0},        {3, U"分の1", "サンブンノ", 2},        {3, U"分のうち", "サンプン", 1},
        {5, U"ヶ月間", "ゴカゲツカン", 3},    {5, U"メートル", "ゴ", 0},
    };
    for (const auto& c : cases) {
        size_t used = 99;
        EXPECT_EQ(reading_rules::counted(c.n, {}, c.after, &used), c.reading) << c.n << " " << reading_rules::utf8(c.after);
        EXPECT_EQ(used, c.used) << c.n << " " << reading_rules::utf8(c.after);
    }
    size_t used = 0;
    EXPECT_EQ(reading_rules::counted(1, U"来月の", U"日", &used), "ツイタチ");
    EXPECT_EQ(reading_rules::howMany(U"匹", &used), "ナンビキ");
    EXPECT_EQ(reading_rules::howMany(U"つ", &used), "");
    EXPECT_EQ(used, 0U);
}

// Text at the edges of the rules: marks with nothing to repeat, bare
// emoji parts, numbers too large for a counter, addresses cut short. Each is
// read without fault, and no mark or emoji reaches espeak-ng, which would
// name it aloud.
TEST(ReadingOddText, LeavesNoMarkOrEmoji)
{
    const char* const texts[] = {
        "ゝゝゝ", "ヾあ", "〃", "々", "👍", "🏻", "\u200d", "🇯", "️", "a@b", "a@b.", "http://", "www.", "x.com.", "1:",
        "99:99", "$", "$-5", "¥1.5万", "九千九百九十九兆九千九百九十九億本", "一億二千万本", "何つ", "12345678901234567本",
        "〇〇〇", "1日間中", "ﾞ", "R&D",
    };
    for (const char* text : texts) {
        const std::string said = reading().readAll(text);
        for (const std::string_view unsaid : {"ゝ", "ゞ", "ヽ", "ヾ", "〃", "👍", "🏻", "\u200d", "🇯", "\ufe0f", "@", "&"})
            EXPECT_EQ(said.find(unsaid), std::string::npos) << text << " -> " << said;
    }
    EXPECT_EQ(reading().readAll("R&D"), "アールアンドディー");
}

// What espeak-ng makes of the reading: an o written with ウ after it is two
// vowels to it (o̞ɯ), so the reading draws the vowel out instead, except
// where a verb ends in its own ウ.
TEST(ReadingLongVowels, AreLongToEspeakNg)
{
    ASSERT_GT(espeak_Initialize(AUDIO_OUTPUT_RETRIEVAL, 0, nullptr, 0), 0);
    ASSERT_EQ(espeak_SetVoiceByName("ja"), EE_OK);
    auto phonemes = [](const std::string& reading) {
        const void* text = reading.c_str();
        std::string all;
        while (text)
            all += espeak_TextToPhonemes(&text, espeakCHARS_UTF8, espeakPHONEMES_IPA);
        return all;
    };
    const char* const drawnOut[] = {"8日に行きましょう。", "東京で数学を教えよう。", "今日は24日です。", "表を調整しよう。"};
    for (const char* text : drawnOut) {
        const std::string said = phonemes(reading().readAll(text));
        EXPECT_EQ(said.find("o̞ɯ"), std::string::npos) << text << " -> " << said;
    }
    EXPECT_NE(phonemes(reading().readAll("そう思う。")).find("o̞ɯ"), std::string::npos);
    espeak_Terminate();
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
        {"mail jiro.sato@example.org. Done", {"mail jiro.sato@example.org.", " Done"}},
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
