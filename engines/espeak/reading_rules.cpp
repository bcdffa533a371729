// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading_rules.h"

#include <array>
#include <initializer_list>
#include <utility>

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

// The geminate forms before a counter that starts with k, s, t or h:
// イッカイ, ロッカイ, ハッカイ, ジュッカイ, ヒャッカイ.
std::string geminated(const std::string& reading, bool* changed = nullptr)
{
    std::string result =
        replaceEnding(reading, {{"イチ", "イッ"}, {"ロク", "ロッ"}, {"ハチ", "ハッ"}, {"ジュウ", "ジュッ"}, {"ヒャク", "ヒャッ"}});
    if (changed)
        *changed = result != reading;
    return result;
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

std::string spelled(std::u32string_view digits)
{
    std::string s;
    for (const char32_t d : digits)
        s += spelledDigits[d - U'0'];
    return s;
}

std::string day(uint64_t n, bool afterMonth)
{
    static constexpr std::array<const char*, 11> firstTen = {"", "ツイタチ", "フツカ", "ミッカ", "ヨッカ", "イツカ", "ムイカ", "ナノカ", "ヨウカ", "ココノカ", "トオカ"};
    if (n == 1 && !afterMonth)
        return "イチニチ"; // one day, not the first of a month
    if (n >= 1 && n <= 10)
        return firstTen[n];
    if (n == 20)
        return "ハツカ";
    if (n == 14 || n == 24)
        return integer(n - 4) + "ヨッカ";
    return replaceEnding(integer(n), {{"ナナ", "シチ"}, {"キュウ", "ク"}}) + "ニチ";
}

std::string minutes(uint64_t n)
{
    bool changed = false;
    std::string reading = geminated(integer(n), &changed);
    const bool p = changed || endsWith(reading, "サン") || endsWith(reading, "ヨン");
    return reading + (p ? "プン" : "フン");
}

std::string hour(uint64_t n) { return replaceEnding(integer(n), {{"ヨン", "ヨ"}, {"ナナ", "シチ"}, {"キュウ", "ク"}}) + "ジ"; }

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
            if (isDigit(c) || (isMinus(c) && isDigit(peek(1)) && !isDigit(before()) && !isLatin(before())))
                number();
            else if (isLatin(c))
                latin();
            else if (c == U'+')
                spoken("プラス", 1);
            else if (c == U'=')
                spoken("イコール", 1);
            else if (c == U'%')
                spoken("パーセント", 1);
            else if (c == U'°')
                spoken("ド", peek(1) == U'C' ? 2 : 1);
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
    bool next(std::u32string_view word) const { return text_.substr(at_).starts_with(word); }

    void flushJapanese()
    {
        if (!japanese_.empty())
            out_.push_back({Segment::japanese, utf8(japanese_)});
        japanese_.clear();
    }
    void spoken(const std::string& reading, size_t consumed)
    {
        flushJapanese();
        if (!out_.empty() && out_.back().kind == Segment::spoken)
            out_.back().text += reading;
        else
            out_.push_back({Segment::spoken, reading});
        at_ += consumed;
    }

    std::u32string_view digitRun()
    {
        const size_t start = at_;
        while (isDigit(peek(0)))
            ++at_;
        return text_.substr(start, at_ - start);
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
            std::string letters;
            for (const char32_t c : word)
                letters += letterNames[c - U'A'];
            at_ = start;
            spoken(letters, word.size());
            return;
        }
        // A word of its own, so that espeak-ng's switch to English ends
        // where the Latin letters do.
        flushJapanese();
        out_.push_back({Segment::latin, utf8(word)});
    }

    void number()
    {
        const size_t start = at_;
        const bool negative = isMinus(peek(0));
        if (negative)
            ++at_;
        std::u32string digits(digitRun());
        // Digits in threes with commas: 1,000,000.
        while (peek(0) == U',' && isDigit(peek(1)) && isDigit(peek(2)) && isDigit(peek(3)) && !isDigit(peek(4))) {
            ++at_;
            digits += digitRun();
        }
        const bool grouped = digits.size() != at_ - start - (negative ? 1 : 0);

        if (!negative && !grouped && isMinus(peek(0)) && isDigit(peek(1))) {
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

        uint64_t value = 0;
        for (const char32_t d : digits)
            value = value * 10 + (d - U'0');
        std::string reading;
        bool whole = true;
        if (peek(0) == U'.' && isDigit(peek(1))) {
            ++at_;
            whole = false;
            // イッテン, ハッテン, ジュッテン: the point geminates these.
            reading = (value == 0 ? std::string("レイ")
                                  : replaceEnding(integer(value), {{"イチ", "イッ"}, {"ハチ", "ハッ"}, {"ジュウ", "ジュッ"}})) +
                "テン";
            for (const char32_t d : digitRun())
                reading += digitNames[d - U'0'];
            if (const char* unit = bigUnit(peek(0))) {
                reading += unit;
                ++at_;
                reading += counterAfterUnits();
            }
        } else {
            value = withBigUnits(value, &reading);
        }
        if (whole && reading.empty())
            reading = counter(value);
        else
            reading += decimalCounter();
        finish(start, (negative ? "マイナス" : "") + reading);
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

    // 1億2345万6789: one number. Sets *reading when a unit was read, since
    // then no counter applies to the last digits alone.
    uint64_t withBigUnits(uint64_t value, std::string* reading)
    {
        uint64_t total = 0;
        bool any = false;
        for (;;) {
            uint64_t scale = 0;
            switch (peek(0)) {
            case U'万': scale = 10'000; break;
            case U'億': scale = 100'000'000; break;
            case U'兆': scale = 1'000'000'000'000; break;
            default: break;
            }
            if (!scale || value >= 10'000)
                break;
            total += value * scale;
            any = true;
            ++at_;
            value = 0;
            if (!isDigit(peek(0)))
                break;
            const std::u32string_view more = digitRun();
            if (more.size() > 4) {
                at_ -= more.size();
                break;
            }
            for (const char32_t d : more)
                value = value * 10 + (d - U'0');
        }
        total += value;
        if (any)
            *reading = integer(total) + counterAfterUnits();
        return total;
    }

    // After 万 and the like only the counters that do not change the number.
    std::string counterAfterUnits()
    {
        if (peek(0) == U'円') {
            ++at_;
            return "エン";
        }
        if (peek(0) == U'人') {
            ++at_;
            return "ニン";
        }
        return decimalCounter();
    }

    std::string decimalCounter()
    {
        if (peek(0) == U'%') {
            ++at_;
            return "パーセント";
        }
        if (peek(0) == U'°') {
            at_ += peek(1) == U'C' ? 2 : 1;
            return "ド";
        }
        if (peek(0) == U'円') {
            ++at_;
            return "エン";
        }
        return {};
    }

    // The integer value and the counter after it, whose sound often
    // changes the number's last digit.
    std::string counter(uint64_t n)
    {
        const std::string plain = integer(n);
        auto take = [this](size_t count, std::string reading) {
            at_ += count;
            return reading;
        };
        const bool afterMonth = endsWith(lastSpoken(), "ガツ");
        if (peek(0) == U':' && isDigit(peek(1)) && isDigit(peek(2)) && !isDigit(peek(3)) && n < 48 && peek(1) < U'6') {
            // 10:30
            const uint64_t m = (peek(1) - U'0') * 10 + (peek(2) - U'0');
            return take(3, hour(n) + (m ? minutes(m) : ""));
        }
        for (const std::u32string_view months : {U"か月", U"ヶ月", U"カ月", U"ケ月", U"ヵ月"})
            if (next(months))
                return take(2, geminated(plain) + "カゲツ");
        switch (peek(0)) {
        case U'年': return take(1, replaceEnding(plain, {{"ヨン", "ヨ"}}) + "ネン");
        case U'月': return take(1, replaceEnding(plain, {{"ヨン", "シ"}, {"ナナ", "シチ"}, {"キュウ", "ク"}}) + "ガツ");
        case U'日':
            if (next(U"日間"))
                return take(2, day(n, true) + "カン");
            return take(1, day(n, afterMonth));
        case U'時':
            if (next(U"時間"))
                return take(2, hour(n) + "カン");
            return take(1, hour(n));
        case U'分':
            if (next(U"分の"))
                return take(2, plain + "ブンノ");
            return take(1, minutes(n));
        case U'秒': return take(1, plain + "ビョウ");
        case U'円': return take(1, replaceEnding(plain, {{"ヨン", "ヨ"}}) + "エン");
        case U'人':
            if (n == 1)
                return take(1, "ヒトリ");
            if (n == 2)
                return take(1, "フタリ");
            return take(1, replaceEnding(plain, {{"ヨン", "ヨ"}}) + "ニン");
        case U'回': return take(1, geminated(plain) + "カイ");
        case U'個': return take(1, geminated(plain) + "コ");
        case U'歳':
            if (n == 20)
                return take(1, "ハタチ");
            return take(1, geminated(plain) + "サイ");
        default: return plain + decimalCounter();
        }
    }

    std::string lastSpoken() const
    {
        return japanese_.empty() && !out_.empty() && out_.back().kind == Segment::spoken ? out_.back().text : std::string();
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
            std::string part = below10000(group);
            if (scale == units[0].first)
                part = geminated(part); // イッチョウ, ハッチョウ, ジュッチョウ
            s += part + name;
        }
        n %= scale;
    }
    return s + below10000(static_cast<unsigned>(n));
}

std::vector<Segment> segments(std::u32string_view text) { return Scanner(text).run(); }

} // namespace reading_rules
