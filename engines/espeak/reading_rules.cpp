// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading_rules.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

#include <unicode/uchar.h>

namespace reading_rules {

namespace {

constexpr std::array<const char*, 10> digitNames = {"ゼロ", "イチ", "ニ", "サン", "ヨン", "ゴ", "ロク", "ナナ", "ハチ", "キュウ"};
// Digit by digit, as a telephone number is said: the one-mora digits drawn out.
constexpr std::array<const char*, 10> spelledDigits = {"ゼロ", "イチ", "ニー", "サン", "ヨン", "ゴー", "ロク", "ナナ", "ハチ", "キュー"};
constexpr std::array<const char*, 26> letterNames = {
    "エー", "ビー", "シー", "ディー", "イー", "エフ", "ジー", "エイチ", "アイ", "ジェー", "ケー", "エル", "エム",
    "エヌ", "オー", "ピー", "キュー", "アール", "エス", "ティー", "ユー", "ブイ", "ダブリュー", "エックス", "ワイ", "ゼット"};
// Longer all-capital words are more often words than letters (NASA, UNESCO).
constexpr size_t longestAcronym = 5;

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isUpper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool isLatin(char32_t c) { return isUpper(c) || (c >= U'a' && c <= U'z'); }
bool isMinus(char32_t c) { return c == U'-' || c == U'\u2212'; }
bool isKanjiNumeral(char32_t c) { return std::u32string_view(U"〇一二三四五六七八九十百千万億兆").find(c) != std::u32string_view::npos; }

bool endsWith(const std::string& s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

// Replaces the first of the (ending, replacement) pairs that s ends with.
std::string replaceEnding(std::string s, std::initializer_list<std::pair<std::string_view, std::string_view>> endings)
{
    for (const auto& [ending, replacement] : endings)
        if (endsWith(s, ending)) {
            s.resize(s.size() - ending.size());
            s += replacement;
            break;
        }
    return s;
}

std::vector<std::string_view> split(std::string_view text, char separator)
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

// A counter as a grammar lists it: how 1 to 10 are said with it. In each
// form a | parts the number's sound from the counter's; a form without one
// is a word of its own, said only for that number alone (11人 is
// ジュウイチニン, not ジュウヒトリ). Larger numbers take the form of their
// last digit or ten; after 百 only k and p sounds geminate (ヒャッポン,
// ヒャクサツ); after 千 and 万 the counter sounds as after 3.
struct Counter {
    std::u32string_view written; // the ways it is written, apart by |
    std::string_view forms;      // 1 to 10; empty: words only
    std::string_view words = {}; // whole numbers said as words: 20ハタチ
    bool span = false;           // 間 after it reads カン, and 中 ジュウ: 三日間, 一日中
    bool beforeNumber = false;   // only where a number follows: 3分の1
    std::u32string_view notBefore = {}; // no counter before these: 1足す1
};

// The first of a month, not one day: only after a month (12月1日, 来月の一日).
constexpr std::u32string_view dayCounter = U"日";

const Counter counters[] = {
    {U"本", "イッ|ポン ニ|ホン サン|ボン ヨン|ホン ゴ|ホン ロッ|ポン ナナ|ホン ハッ|ポン キュウ|ホン ジュッ|ポン"},
    {U"匹", "イッ|ピキ ニ|ヒキ サン|ビキ ヨン|ヒキ ゴ|ヒキ ロッ|ピキ ナナ|ヒキ ハッ|ピキ キュウ|ヒキ ジュッ|ピキ"},
    {U"杯", "イッ|パイ ニ|ハイ サン|バイ ヨン|ハイ ゴ|ハイ ロッ|パイ ナナ|ハイ ハッ|パイ キュウ|ハイ ジュッ|パイ"},
    {U"泊", "イッ|パク ニ|ハク サン|パク ヨン|ハク ゴ|ハク ロッ|パク ナナ|ハク ハッ|パク キュウ|ハク ジュッ|パク"},
    {U"発", "イッ|パツ ニ|ハツ サン|パツ ヨン|ハツ ゴ|ハツ ロッ|パツ ナナ|ハツ ハッ|パツ キュウ|ハツ ジュッ|パツ"},
    {U"品", "イッ|ピン ニ|ヒン サン|ピン ヨン|ヒン ゴ|ヒン ロッ|ピン ナナ|ヒン ハッ|ピン キュウ|ヒン ジュッ|ピン"},
    {U"歩", "イッ|ポ ニ|ホ サン|ポ ヨン|ホ ゴ|ホ ロッ|ポ ナナ|ホ ハッ|ポ キュウ|ホ ジュッ|ポ"},
    {U"分", "イッ|プン ニ|フン サン|プン ヨン|プン ゴ|フン ロッ|プン ナナ|フン ハッ|プン キュウ|フン ジュッ|プン", {}, true},
    {U"分の", "イチ|ブンノ ニ|ブンノ サン|ブンノ ヨン|ブンノ ゴ|ブンノ ロク|ブンノ ナナ|ブンノ ハチ|ブンノ キュウ|ブンノ ジュウ|ブンノ", {}, false, true},
    {U"冊", "イッ|サツ ニ|サツ サン|サツ ヨン|サツ ゴ|サツ ロク|サツ ナナ|サツ ハッ|サツ キュウ|サツ ジュッ|サツ"},
    {U"足", "イッ|ソク ニ|ソク サン|ゾク ヨン|ソク ゴ|ソク ロク|ソク ナナ|ソク ハッ|ソク キュウ|ソク ジュッ|ソク", {}, false, false, U"さしすせ"},
    {U"歳|才", "イッ|サイ ニ|サイ サン|サイ ヨン|サイ ゴ|サイ ロク|サイ ナナ|サイ ハッ|サイ キュウ|サイ ジュッ|サイ", "20ハタチ"},
    {U"週", "イッ|シュウ ニ|シュウ サン|シュウ ヨン|シュウ ゴ|シュウ ロク|シュウ ナナ|シュウ ハッ|シュウ キュウ|シュウ ジュッ|シュウ", {}, true},
    {U"回", "イッ|カイ ニ|カイ サン|カイ ヨン|カイ ゴ|カイ ロッ|カイ ナナ|カイ ハッ|カイ キュウ|カイ ジュッ|カイ"},
    {U"階", "イッ|カイ ニ|カイ サン|ガイ ヨン|カイ ゴ|カイ ロッ|カイ ナナ|カイ ハッ|カイ キュウ|カイ ジュッ|カイ"},
    {U"軒", "イッ|ケン ニ|ケン サン|ゲン ヨン|ケン ゴ|ケン ロッ|ケン ナナ|ケン ハッ|ケン キュウ|ケン ジュッ|ケン"},
    {U"件", "イッ|ケン ニ|ケン サン|ケン ヨン|ケン ゴ|ケン ロッ|ケン ナナ|ケン ハッ|ケン キュウ|ケン ジュッ|ケン"},
    {U"個", "イッ|コ ニ|コ サン|コ ヨン|コ ゴ|コ ロッ|コ ナナ|コ ハッ|コ キュウ|コ ジュッ|コ"},
    {U"曲", "イッ|キョク ニ|キョク サン|キョク ヨン|キョク ゴ|キョク ロッ|キョク ナナ|キョク ハッ|キョク キュウ|キョク ジュッ|キョク"},
    {U"か月|ヶ月|カ月|ケ月|ヵ月|箇月", "イッ|カゲツ ニ|カゲツ サン|カゲツ ヨン|カゲツ ゴ|カゲツ ロッ|カゲツ ナナ|カゲツ ハッ|カゲツ キュウ|カゲツ ジュッ|カゲツ", {}, true},
    {U"か所|ヶ所|カ所|ケ所|ヵ所|箇所", "イッ|カショ ニ|カショ サン|カショ ヨン|カショ ゴ|カショ ロッ|カショ ナナ|カショ ハッ|カショ キュウ|カショ ジュッ|カショ"},
    {U"丁目", "イッ|チョウメ ニ|チョウメ サン|チョウメ ヨン|チョウメ ゴ|チョウメ ロク|チョウメ ナナ|チョウメ ハッ|チョウメ キュウ|チョウメ ジュッ|チョウメ"},
    {U"点", "イッ|テン ニ|テン サン|テン ヨン|テン ゴ|テン ロク|テン ナナ|テン ハッ|テン キュウ|テン ジュッ|テン"},
    {U"通", "イッ|ツウ ニ|ツウ サン|ツウ ヨン|ツウ ゴ|ツウ ロク|ツウ ナナ|ツウ ハッ|ツウ キュウ|ツウ ジュッ|ツウ"},
    {U"通り", "イチ|トオリ ニ|トオリ サン|トオリ ヨン|トオリ ゴ|トオリ ロク|トオリ ナナ|トオリ ハチ|トオリ キュウ|トオリ ジュウ|トオリ", "1ヒトトオリ 2フタトオリ"},
    {U"頭", "イッ|トウ ニ|トウ サン|トウ ヨン|トウ ゴ|トウ ロク|トウ ナナ|トウ ハッ|トウ キュウ|トウ ジュッ|トウ"},
    {U"着", "イッ|チャク ニ|チャク サン|チャク ヨン|チャク ゴ|チャク ロク|チャク ナナ|チャク ハッ|チャク キュウ|チャク ジュッ|チャク"},
    {U"羽", "イチ|ワ ニ|ワ サン|バ ヨン|ワ ゴ|ワ ロク|ワ ナナ|ワ ハチ|ワ キュウ|ワ ジュウ|ワ"},
    {U"枚", "イチ|マイ ニ|マイ サン|マイ ヨン|マイ ゴ|マイ ロク|マイ ナナ|マイ ハチ|マイ キュウ|マイ ジュウ|マイ"},
    {U"台", "イチ|ダイ ニ|ダイ サン|ダイ ヨン|ダイ ゴ|ダイ ロク|ダイ ナナ|ダイ ハチ|ダイ キュウ|ダイ ジュウ|ダイ"},
    {U"秒", "イチ|ビョウ ニ|ビョウ サン|ビョウ ヨン|ビョウ ゴ|ビョウ ロク|ビョウ ナナ|ビョウ ハチ|ビョウ キュウ|ビョウ ジュウ|ビョウ", {}, true},
    {U"時", "イチ|ジ ニ|ジ サン|ジ ヨ|ジ ゴ|ジ ロク|ジ シチ|ジ ハチ|ジ ク|ジ ジュウ|ジ", "0レイジ", true},
    {U"年", "イチ|ネン ニ|ネン サン|ネン ヨ|ネン ゴ|ネン ロク|ネン ナナ|ネン ハチ|ネン キュウ|ネン ジュウ|ネン", {}, true},
    {U"年生", "イチ|ネンセイ ニ|ネンセイ サン|ネンセイ ヨ|ネンセイ ゴ|ネンセイ ロク|ネンセイ ナナ|ネンセイ ハチ|ネンセイ キュウ|ネンセイ ジュウ|ネンセイ"},
    {U"月", "イチ|ガツ ニ|ガツ サン|ガツ シ|ガツ ゴ|ガツ ロク|ガツ シチ|ガツ ハチ|ガツ ク|ガツ ジュウ|ガツ"},
    {dayCounter, "イチ|ニチ ニ|ニチ サン|ニチ ヨッ|カ ゴ|ニチ ロク|ニチ シチ|ニチ ハチ|ニチ ク|ニチ ジュウ|ニチ",
        "1ツイタチ 2フツカ 3ミッカ 4ヨッカ 5イツカ 6ムイカ 7ナノカ 8ヨウカ 9ココノカ 10トオカ 20ハツカ", true},
    {U"人", "イチ|ニン ニ|ニン サン|ニン ヨ|ニン ゴ|ニン ロク|ニン ナナ|ニン ハチ|ニン キュウ|ニン ジュウ|ニン", "1ヒトリ 2フタリ"},
    {U"円", "イチ|エン ニ|エン サン|エン ヨ|エン ゴ|エン ロク|エン ナナ|エン ハチ|エン キュウ|エン ジュウ|エン"},
    {U"つ", {}, "1ヒトツ 2フタツ 3ミッツ 4ヨッツ 5イツツ 6ムッツ 7ナナツ 8ヤッツ 9ココノツ 10トオ"},
};

// The counter `after` starts with, the longest written form first (時間
// before 時), and how many code points it takes.
const Counter* counterAt(std::u32string_view after, size_t* length)
{
    const Counter* found = nullptr;
    *length = 0;
    for (const Counter& counter : counters) {
        for (std::u32string_view written = counter.written; !written.empty();) {
            const size_t bar = written.find(U'|');
            const std::u32string_view one = written.substr(0, bar);
            written = bar == std::u32string_view::npos ? std::u32string_view() : written.substr(bar + 1);
            if (one.size() <= *length || !after.starts_with(one))
                continue;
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

std::string withoutBar(std::string_view form)
{
    std::string s(form);
    if (const size_t bar = s.find('|'); bar != std::string::npos)
        s.erase(bar, 1);
    return s;
}

std::string_view counterPart(std::string_view form)
{
    const size_t bar = form.find('|');
    return bar == std::string_view::npos ? std::string_view() : form.substr(bar + 1);
}

std::string below10000(unsigned n)
{
    static constexpr std::array<const char*, 10> thousands = {"", "セン", "ニセン", "サンゼン", "ヨンセン", "ゴセン", "ロクセン", "ナナセン", "ハッセン", "キュウセン"};
    static constexpr std::array<const char*, 10> hundreds = {"", "ヒャク", "ニヒャク", "サンビャク", "ヨンヒャク", "ゴヒャク", "ロッピャク", "ナナヒャク", "ハッピャク", "キュウヒャク"};
    std::string s = std::string(thousands[n / 1000]) + hundreds[n / 100 % 10];
    if (const unsigned tens = n / 10 % 10)
        s += std::string(tens == 1 ? "" : digitNames[tens]) + "ジュウ";
    if (const unsigned ones = n % 10)
        s += digitNames[ones];
    return s;
}

std::string spelled(std::u32string_view digits)
{
    std::string s;
    for (const char32_t d : digits)
        s += spelledDigits[d - U'0'];
    return s;
}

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
    if (std::optional<std::string> w = word(counter, n); w && (n != 1 || counter.written != dayCounter || firstOfMonth))
        return *w;
    const std::vector<std::string_view> forms = split(counter.forms, ' ');
    if (forms.size() != 10)
        return {};
    const std::string_view plain = counterPart(forms[4]);
    if (n == 0)
        return "ゼロ" + std::string(plain);
    if (const uint64_t ones = n % 10)
        return (n > 10 ? integer(n - ones) : std::string()) + withoutBar(forms[ones - 1]);
    if (const uint64_t tens = n % 100 / 10) {
        const uint64_t above = n - n % 100;
        return (above ? integer(above) : std::string()) + (tens > 1 ? digitNames[tens] : "") + withoutBar(forms[9]);
    }
    std::string reading = integer(n);
    if (endsWith(reading, "ャク") && geminatesHundred(forms[0]))
        return replaceEnding(reading, {{"ャク", "ャッ"}}) + std::string(counterPart(forms[0]));
    if (endsWith(reading, "ン")) // セン, マン: as after サン
        return reading + std::string(counterPart(forms[2]));
    return reading + std::string(plain);
}

bool firstOfMonth(std::u32string_view before, std::u32string_view afterCounter)
{
    return (before.ends_with(U"月") || before.ends_with(U"月の")) && !afterCounter.starts_with(U"間") && !afterCounter.starts_with(U"中");
}

// 間 and 中 after a span: 三日間 ミッカカン, 一日中 イチニチジュウ.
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
const char* currencyName(char32_t c)
{
    switch (c) {
    case U'¥': return "エン";
    case U'$': return "ドル";
    case U'€': return "ユーロ";
    case U'£': return "ポンド";
    case U'₩': return "ウォン";
    default: return nullptr;
    }
}

// A word in brackets that stands for a longer one, as a reader says it:
// the weekday after a date, the kind of a company before its name, a
// laugh after a joke. NFKC has already turned ㈱ into (株).
constexpr std::pair<std::u32string_view, std::string_view> bracketed[] = {
    {U"(月)", "ゲツ"}, {U"(火)", "カ"}, {U"(水)", "スイ"}, {U"(木)", "モク"}, {U"(金)", "キン"}, {U"(土)", "ド"},
    {U"(日)", "ニチ"}, {U"(祝)", "シュク"}, {U"(休)", "キュウ"},
    {U"(株)", "カブシキガイシャ"}, {U"(有)", "ユウゲンガイシャ"}, {U"(合)", "ゴウシガイシャ"}, {U"(同)", "ゴウドウガイシャ"},
    {U"(財)", "ザイダンホウジン"}, {U"(社)", "シャダンホウジン"}, {U"(学)", "ガッコウホウジン"}, {U"(医)", "イリョウホウジン"},
    {U"(代)", "ダイヒョウ"}, {U"(特)", "トク"}, {U"(注)", "チュウ"}, {U"(秘)", "ヒ"},
    {U"(笑)", "ワライ"}, {U"(泣)", "ナキ"}, {U"(汗)", "アセ"}, {U"(涙)", "ナミダ"}, {U"(爆)", "バクショウ"},
};

// Units of measure in Latin letters after a number (NFKC has turned ㎞
// into km), said as their Japanese names. Only where no further letter
// follows: 3min is no 3m.
constexpr std::pair<std::u32string_view, std::string_view> units[] = {
    {U"km", "キロメートル"}, {U"cm", "センチメートル"}, {U"mm", "ミリメートル"}, {U"m", "メートル"},
    {U"kg", "キログラム"}, {U"mg", "ミリグラム"}, {U"g", "グラム"},
    {U"mL", "ミリリットル"}, {U"ml", "ミリリットル"}, {U"L", "リットル"},
};

bool isRangeMark(char32_t c) { return c == U'〜' || c == U'~'; }

// How the parts of a web or mail address are said. A Japanese reader says
// the symbols by name and the well-known parts as words or letters.
constexpr std::pair<std::u32string_view, std::string_view> addressSymbols[] = {
    {U".", "ドット"}, {U"@", "アット"}, {U"/", "スラッシュ"}, {U":", "コロン"}, {U"-", "ハイフン"}, {U"_", "アンダーバー"},
    {U"~", "チルダ"}, {U"?", "クエスチョン"}, {U"=", "イコール"}, {U"&", "アンド"}, {U"#", "シャープ"}, {U"%", "パーセント"},
    {U"+", "プラス"},
};
constexpr std::pair<std::u32string_view, std::string_view> addressWords[] = {
    {U"www", "ダブリューダブリューダブリュー"}, {U"http", "エイチティーティーピー"}, {U"https", "エイチティーティーピーエス"},
    {U"ftp", "エフティーピー"}, {U"com", "コム"}, {U"net", "ネット"}, {U"org", "オルグ"}, {U"info", "インフォ"},
    {U"co", "シーオー"}, {U"ne", "エヌイー"}, {U"or", "オーアール"}, {U"ac", "エーシー"}, {U"go", "ジーオー"},
    {U"jp", "ジェーピー"}, {U"html", "エイチティーエムエル"}, {U"mail", "メール"}, {U"index", "インデックス"},
};
// The last part of a host name that makes a bare one an address: example.com.
constexpr std::u32string_view topLevelNames[] = {U"com", U"net", U"org", U"info", U"jp", U"io", U"uk", U"edu", U"gov"};

// Hepburn syllables, for the part of a mail address before @, which is
// most often a Japanese name (taro.yamada).
constexpr std::string_view romaji =
    "a:ア i:イ u:ウ e:エ o:オ ka:カ ki:キ ku:ク ke:ケ ko:コ kya:キャ kyu:キュ kyo:キョ sa:サ shi:シ si:シ su:ス se:セ so:ソ "
    "sha:シャ shu:シュ sho:ショ ta:タ chi:チ ti:チ tsu:ツ tu:ツ te:テ to:ト cha:チャ chu:チュ cho:チョ na:ナ ni:ニ nu:ヌ ne:ネ "
    "no:ノ nya:ニャ nyu:ニュ nyo:ニョ ha:ハ hi:ヒ fu:フ hu:フ he:ヘ ho:ホ hya:ヒャ hyu:ヒュ hyo:ヒョ ma:マ mi:ミ mu:ム me:メ "
    "mo:モ mya:ミャ myu:ミュ myo:ミョ ya:ヤ yu:ユ yo:ヨ ra:ラ ri:リ ru:ル re:レ ro:ロ rya:リャ ryu:リュ ryo:リョ wa:ワ wo:オ "
    "ga:ガ gi:ギ gu:グ ge:ゲ go:ゴ gya:ギャ gyu:ギュ gyo:ギョ za:ザ ji:ジ zi:ジ zu:ズ ze:ゼ zo:ゾ ja:ジャ ju:ジュ jo:ジョ "
    "da:ダ de:デ do:ド ba:バ bi:ビ bu:ブ be:ベ bo:ボ bya:ビャ byu:ビュ byo:ビョ pa:パ pi:ピ pu:プ pe:ペ po:ポ pya:ピャ "
    "pyu:ピュ pyo:ピョ";

char32_t lower(char32_t c) { return isUpper(c) ? c - U'A' + U'a' : c; }

// The katakana of a word in Hepburn romaji, or empty when it is not one.
std::string fromRomaji(std::u32string_view word)
{
    std::string out;
    for (size_t i = 0; i < word.size();) {
        const char32_t c = lower(word[i]);
        const char32_t next = i + 1 < word.size() ? lower(word[i + 1]) : 0;
        if (c == U'n' && (next == 0 || std::u32string_view(U"aiueoy").find(next) == std::u32string_view::npos)) {
            out += "ン";
            ++i;
            continue;
        }
        if (c == next && std::u32string_view(U"kstpgzdbfhcmrjy").find(c) != std::u32string_view::npos) {
            out += "ッ";
            ++i;
            continue;
        }
        size_t length = 0;
        std::string_view kana;
        for (const std::string_view entry : split(romaji, ' ')) {
            const size_t colon = entry.find(':');
            const std::string_view latin = entry.substr(0, colon);
            if (latin.size() <= length || i + latin.size() > word.size())
                continue;
            bool same = true;
            for (size_t k = 0; k < latin.size() && same; ++k)
                same = lower(word[i + k]) == static_cast<char32_t>(latin[k]);
            if (same) {
                length = latin.size();
                kana = entry.substr(colon + 1);
            }
        }
        if (!length)
            return {};
        out += kana;
        i += length;
    }
    return out;
}

bool isAddressChar(char32_t c)
{
    return isLatin(c) || isDigit(c) || std::u32string_view(U".-_%+@/:?=&#~").find(c) != std::u32string_view::npos;
}

class Scanner {
public:
    explicit Scanner(std::u32string_view text)
        : text_(text)
    {
    }

    std::vector<Segment> run()
    {
        while (at_ < text_.size()) {
            const char32_t c = text_[at_];
            if (c == U'(' && bracketWord())
                continue;
            if (c == U'〒') {
                spoken("ユウビンバンゴウ", 1);
                continue;
            }
            if (isRangeMark(c) && (isDigit(before()) || isDigit(peek(1)))) {
                spoken("カラ", 1, true); // 12〜15, 10時〜12時
                continue;
            }
            if (isLatin(c) && !isLatin(before()) && (numberSign() || pages()))
                continue;
            if (isLatin(c) && !isLatin(before()) && address())
                continue;
            if (isDigit(c) || (isMinus(c) && isDigit(peek(1)) && !isDigit(before()) && !isLatin(before())) ||
                (currencyName(c) && isDigit(peek(1))))
                number();
            else if (isLatin(c))
                latin();
            else if (const char* currency = currencyName(c))
                spoken(currency, 1);
            else if (c == U'+')
                spoken("プラス", 1);
            else if (c == U'=')
                spoken("イコール", 1);
            else if (c == U'%')
                spoken("パーセント", 1);
            else if (c == U'@')
                spoken("アット", 1);
            else if (c == U'&')
                spoken("アンド", 1);
            else if (c == U'°')
                spoken("ド", peek(1) == U'C' ? 2 : 1);
            else if (c == U':' && isDigit(before()) && isDigit(peek(1)))
                spoken("タイ", 1); // a score or a ratio: 3:2
            else if (c == U'・')
                spoken("、", 1);
            else
                japanese_ += text_[at_++];
        }
        flushJapanese();
        return std::move(out_);
    }

private:
    char32_t peek(size_t ahead) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : 0; }
    char32_t before() const { return at_ > 0 ? text_[at_ - 1] : 0; }

    void flushJapanese()
    {
        if (!japanese_.empty())
            out_.push_back({Segment::japanese, utf8(japanese_)});
        japanese_.clear();
    }
    // ofWordBefore: it ends the word the rules read before it (the カラ of
    // a range) rather than starting one.
    void spoken(const std::string& reading, size_t consumed, bool ofWordBefore = false)
    {
        const bool followsSpoken = japanese_.empty() && !out_.empty() && out_.back().kind == Segment::spoken;
        flushJapanese();
        const std::string drawn = longVowels(reading);
        if (!out_.empty() && out_.back().kind == Segment::spoken) {
            if (!(ofWordBefore && followsSpoken))
                out_.back().wordStarts.push_back(out_.back().text.size());
            out_.back().text += drawn;
        } else
            out_.push_back({Segment::spoken, drawn});
        at_ += consumed;
    }
    // A word of its own, so that espeak-ng's switch to English ends where
    // the Latin letters do.
    void english(std::u32string_view word)
    {
        flushJapanese();
        out_.push_back({Segment::latin, utf8(word)});
    }

    std::u32string_view digitRun()
    {
        const size_t start = at_;
        while (isDigit(peek(0)))
            ++at_;
        return text_.substr(start, at_ - start);
    }

    static std::string letters(std::u32string_view word)
    {
        std::string names;
        for (const char32_t c : word)
            names += letterNames[lower(c) - U'a'];
        return names;
    }

    void latin()
    {
        const size_t start = at_;
        while (isLatin(peek(0)))
            ++at_;
        const std::u32string_view word = text_.substr(start, at_ - start);
        bool capitals = word.size() <= longestAcronym;
        for (const char32_t c : word)
            capitals = capitals && isUpper(c);
        if (capitals) {
            at_ = start;
            spoken(letters(word), word.size());
            return;
        }
        english(word);
    }

    bool bracketWord()
    {
        for (const auto& [written, said] : bracketed)
            if (text_.substr(at_).starts_with(written)) {
                spoken(std::string(said), written.size());
                return true;
            }
        return false;
    }

    // No.3 (and №3, which NFKC makes No3): ナンバーサン. The number is read
    // on by the scanner.
    bool numberSign()
    {
        if (peek(0) != U'N' || peek(1) != U'o')
            return false;
        const size_t dot = peek(2) == U'.' ? 1 : 0;
        if (!isDigit(peek(2 + dot)))
            return false;
        spoken("ナンバー", 2 + dot);
        return true;
    }

    // p.12, pp.12-15: the page number first, as a reader says it:
    // ジュウニページ, ジュウニカラジュウゴページ. The hyphen is a range here.
    bool pages()
    {
        const size_t mark = peek(0) == U'p' && peek(1) == U'p' ? 2 : 1;
        if (peek(0) != U'p' || peek(mark) != U'.' || !isDigit(peek(mark + 1)))
            return false;
        at_ += mark + 1;
        std::string reading;
        for (;;) {
            reading += integer(value(digitRun()));
            if (!((isRangeMark(peek(0)) || isMinus(peek(0))) && isDigit(peek(1))))
                break;
            ++at_;
            reading += "カラ";
        }
        spoken(reading + "ページ", 0);
        return true;
    }

    // https://www.example.co.jp/, taro.yamada@example.com. False, reading
    // nothing, when the text here is no address.
    bool address()
    {
        size_t end = at_;
        while (end < text_.size() && isAddressChar(text_[end]))
            ++end;
        // A sentence's own full stop or question mark after it.
        while (end > at_ && std::u32string_view(U".,:;?!").find(text_[end - 1]) != std::u32string_view::npos)
            --end;
        const std::u32string_view token = text_.substr(at_, end - at_);
        const size_t atSign = token.find(U'@');
        const size_t lastDot = token.rfind(U'.');
        bool known = false;
        if (lastDot != std::u32string_view::npos)
            for (const std::u32string_view name : topLevelNames)
                known = known || token.substr(lastDot + 1) == name;
        const bool isAddress = token.find(U"://") != std::u32string_view::npos || token.starts_with(U"www.") ||
            (atSign != std::u32string_view::npos && token.find(U'.', atSign) != std::u32string_view::npos) || known;
        if (!isAddress)
            return false;
        for (size_t i = 0; i < token.size();) {
            size_t j = i + 1;
            if (isLatin(token[i])) {
                while (j < token.size() && isLatin(token[j]))
                    ++j;
                addressWord(token.substr(i, j - i), atSign != std::u32string_view::npos && i < atSign);
            } else if (isDigit(token[i])) {
                while (j < token.size() && isDigit(token[j]))
                    ++j;
                spoken(spelled(token.substr(i, j - i)), 0);
            } else {
                for (const auto& [symbol, name] : addressSymbols)
                    if (symbol[0] == token[i])
                        spoken(std::string(name), 0);
            }
            i = j;
        }
        at_ = end;
        return true;
    }

    void addressWord(std::u32string_view word, bool local)
    {
        std::u32string lowered;
        bool vowel = false;
        bool capitals = true;
        for (const char32_t c : word) {
            lowered += lower(c);
            vowel = vowel || std::u32string_view(U"aeiouy").find(lower(c)) != std::u32string_view::npos;
            capitals = capitals && isUpper(c);
        }
        for (const auto& [written, said] : addressWords)
            if (lowered == written) {
                spoken(std::string(said), 0);
                return;
            }
        if (word.size() <= 2 || !vowel || (capitals && word.size() <= longestAcronym)) {
            spoken(letters(word), 0);
            return;
        }
        if (local)
            if (const std::string kana = fromRomaji(word); !kana.empty()) {
                spoken(kana, 0);
                return;
            }
        english(word);
    }

    void number()
    {
        const size_t start = at_;
        const char* currency = currencyName(peek(0));
        if (currency)
            ++at_;
        const bool negative = isMinus(peek(0));
        if (negative)
            ++at_;
        const size_t first = at_;
        std::u32string digits(digitRun());
        // Digits in threes with commas: 1,000,000.
        while (peek(0) == U',' && isDigit(peek(1)) && isDigit(peek(2)) && isDigit(peek(3)) && !isDigit(peek(4))) {
            ++at_;
            digits += digitRun();
        }
        const bool grouped = digits.size() != at_ - first;

        if (!currency && !negative && !grouped && digits.size() <= 2 && isClock(digits)) {
            // 10:30, 09:05
            const uint64_t h = value(digits);
            const uint64_t m = (peek(1) - U'0') * 10 + (peek(2) - U'0');
            at_ += 3;
            size_t used = 0;
            finish(start, counted(h, {}, U"時", &used) + (m ? counted(m, {}, U"分", &used) : ""));
            return;
        }
        if (!currency && !negative && !grouped && peek(0) == U'/' && isDigit(peek(1)))
            if (const std::optional<std::string> date = slashDate(digits)) {
                finish(start, *date);
                return;
            }
        if (!currency && !negative && !grouped && isMinus(peek(0)) && isDigit(peek(1))) {
            // 03-1234-5678: digit by digit, ノ at each hyphen.
            std::string reading = spelled(digits);
            while (isMinus(peek(0)) && isDigit(peek(1))) {
                ++at_;
                reading += "ノ" + spelled(digitRun());
            }
            finish(start, reading);
            return;
        }
        // 0123 is a code, not a number; 10^16 and more are read as codes too.
        if (digits.size() > 16 || (digits.size() > 1 && digits[0] == U'0' && !grouped)) {
            finish(start, (negative ? "マイナス" : "") + spelled(digits));
            return;
        }

        uint64_t n = value(digits);
        std::string reading;
        if (peek(0) == U'.' && isDigit(peek(1))) {
            ++at_;
            // イッテン, ハッテン, ジュッテン: the point geminates these.
            reading = (n == 0 ? std::string("レイ") : replaceEnding(integer(n), {{"イチ", "イッ"}, {"ハチ", "ハッ"}, {"ジュウ", "ジュッ"}})) + "テン";
            for (const char32_t d : digitRun())
                reading += digitNames[d - U'0'];
            if (const char* unit = bigUnit(peek(0))) {
                reading += unit;
                ++at_;
            }
            reading += currency ? std::string() : plainCounter();
        } else {
            n = withBigUnits(n);
            reading = currency ? integer(n) : counter(n, start);
        }
        if (currency)
            reading = (std::string_view(currency) == "エン" ? replaceEnding(reading, {{"ヨン", "ヨ"}}) : reading) + currency;
        finish(start, (negative ? "マイナス" : "") + reading);
    }

    // A date with slashes: 7/31, 2024/7/31, 2024/7. Read as a date only
    // when its parts are a month's and a day's; a fraction such as 1/2 is
    // then read as a date too, which in everyday text it most often is.
    // Moves past it only when it is one.
    std::optional<std::string> slashDate(std::u32string_view first)
    {
        std::vector<uint64_t> parts{value(first)};
        size_t end = at_;
        while (end + 1 < text_.size() && text_[end] == U'/' && isDigit(text_[end + 1])) {
            size_t digitsEnd = end + 1;
            while (digitsEnd < text_.size() && isDigit(text_[digitsEnd]))
                ++digitsEnd;
            if (digitsEnd - end - 1 > 2 || parts.size() == 3)
                return std::nullopt;
            parts.push_back(value(text_.substr(end + 1, digitsEnd - end - 1)));
            end = digitsEnd;
        }
        const bool withYear = first.size() == 4;
        const uint64_t month = parts[withYear ? 1 : 0];
        const bool hasDay = parts.size() == (withYear ? 3u : 2u);
        if ((!withYear && first.size() > 2) || (withYear && parts.size() < 2) || month < 1 || month > 12)
            return std::nullopt;
        if (!hasDay && !(withYear && parts.size() == 2))
            return std::nullopt;
        if (hasDay && (parts.back() < 1 || parts.back() > 31))
            return std::nullopt;
        size_t used = 0;
        std::string reading = withYear ? counted(parts[0], {}, U"年", &used) : std::string();
        reading += counted(month, {}, U"月", &used);
        if (hasDay)
            reading += counted(parts.back(), U"月", U"日", &used);
        at_ = end;
        return reading;
    }

    bool isClock(std::u32string_view hours) const
    {
        return peek(0) == U':' && isDigit(peek(1)) && peek(1) < U'6' && isDigit(peek(2)) && !isDigit(peek(3)) && value(hours) < 48;
    }

    static uint64_t value(std::u32string_view digits)
    {
        uint64_t n = 0;
        for (const char32_t d : digits)
            n = n * 10 + (d - U'0');
        return n;
    }

    static const char* bigUnit(char32_t c)
    {
        switch (c) {
        case U'万': return "マン";
        case U'億': return "オク";
        case U'兆': return "チョウ";
        default: return nullptr;
        }
    }

    // 1億2345万6789: one number.
    uint64_t withBigUnits(uint64_t n)
    {
        uint64_t total = 0;
        for (;;) {
            uint64_t scale = 0;
            switch (peek(0)) {
            case U'万': scale = 10'000; break;
            case U'億': scale = 100'000'000; break;
            case U'兆': scale = 1'000'000'000'000; break;
            default: break;
            }
            if (!scale || n >= 10'000)
                break;
            total += n * scale;
            ++at_;
            n = 0;
            if (!isDigit(peek(0)))
                break;
            const std::u32string_view more = digitRun();
            if (more.size() > 4) {
                at_ -= more.size();
                break;
            }
            n = value(more);
        }
        return total + n;
    }

    // What a symbol after a number says: 30%, -5℃, 5€.
    std::string unitSymbol()
    {
        if (peek(0) == U'%') {
            ++at_;
            return "パーセント";
        }
        if (peek(0) == U'°') {
            at_ += peek(1) == U'C' ? 2 : 1;
            return "ド";
        }
        if (const char* currency = currencyName(peek(0))) {
            ++at_;
            return currency;
        }
        for (const auto& [written, said] : units)
            if (text_.substr(at_).starts_with(written) && !isLatin(peek(written.size()))) {
                at_ += written.size();
                return std::string(said);
            }
        return {};
    }

    // After a decimal the counter keeps its own sound: 1.5本 イッテンゴホン.
    std::string plainCounter()
    {
        if (std::string symbol = unitSymbol(); !symbol.empty())
            return symbol;
        size_t length = 0;
        const Counter* found = counterAt(text_.substr(at_), &length);
        const std::vector<std::string_view> forms = found ? split(found->forms, ' ') : std::vector<std::string_view>();
        if (forms.size() != 10)
            return {};
        at_ += length;
        std::string reading(counterPart(forms[4]));
        size_t used = 0;
        reading += spanEnding(*found, text_.substr(at_), &used);
        at_ += used;
        return reading;
    }

    std::string counter(uint64_t n, size_t start)
    {
        size_t used = 0;
        std::string reading = counted(n, text_.substr(0, start), text_.substr(at_), &used);
        at_ += used;
        return used ? reading : reading + unitSymbol();
    }

    void finish(size_t start, const std::string& reading)
    {
        const size_t end = at_;
        at_ = start;
        spoken(reading, end - start);
    }

    std::u32string_view text_;
    size_t at_ = 0;
    std::u32string japanese_;
    std::vector<Segment> out_;
};

} // namespace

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

namespace {
// Each word, the start of the reading MeCab gives it whatever the context,
// the other reading's start, and the neighbours that call for the other
// (apart by |, found anywhere in the clause). Tested both ways in the
// reading table.
struct Homograph {
    std::string_view written; // the word, or its stem before its kana ending
    std::string_view plain;   // MeCab's usual reading, or its start
    std::string_view other;
    int plainNucleus, otherNucleus; // -1: the dictionary's
    std::string_view neighbours;
};
constexpr Homograph homographs[] = {
    // Hot to the tongue beside food; hard to bear elsewhere.
    {"辛", "ツラ", "カラ", -1, -1,
        "カレー|ラーメン|料理|唐辛子|辛子|スープ|キムチ|わさび|ワサビ|ソース|食べ|舌|辛口|激辛|麻婆|香辛料|味|鍋|酒"},
    // A market one buys fish at, not the market of an economy.
    {"市場", "シジョー", "イチバ", 0, 1, "魚|野菜|果物|買|朝市|卸売|築地|豊洲|肉|八百屋|売り場|屋台"},
    // No one about, in a place; otherwise popularity.
    {"人気", "ニンキ", "ヒトケ", 0, 0, "夜道|山道|路地|裏通り|深夜|夜中|廊下|校舎|辺り|気配|ひっそり|寂し|森|境内|ビル"},
};
} // namespace

std::optional<Settled> homograph(std::string_view written, std::string_view reading, std::string_view clause)
{
    for (const Homograph& h : homographs) {
        if (!written.starts_with(h.written))
            continue;
        // The kana after a stem are the word's own ending: 辛い, 辛く.
        if (written.size() > h.written.size()) {
            const std::string_view ending = written.substr(h.written.size());
            const bool hiragana = ending.size() >= 3 && static_cast<unsigned char>(ending[0]) == 0xe3 &&
                (static_cast<unsigned char>(ending[1]) == 0x81 || static_cast<unsigned char>(ending[1]) == 0x82);
            if (!hiragana)
                continue;
        }
        bool near = false;
        for (const std::string_view neighbour : split(h.neighbours, '|'))
            near = near || clause.find(neighbour) != std::string_view::npos;
        const std::string_view from = near ? h.plain : h.other;
        const std::string_view to = near ? h.other : h.plain;
        if (reading.starts_with(from))
            return Settled{std::string(to) + std::string(reading.substr(from.size())), near ? h.otherNucleus : h.plainNucleus};
        if (reading.starts_with(to))
            return std::nullopt; // already the reading the neighbours call for
    }
    return std::nullopt;
}

std::vector<Segment> segments(std::u32string_view text) { return Scanner(text).run(); }

} // namespace reading_rules
