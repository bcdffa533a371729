// SPDX-License-Identifier: GPL-3.0-or-later
// The scanner: walks the text, and reads what MeCab would leave as it is
// (numbers, Latin letters, symbols, addresses) by the tables in
// reading_tables.cpp and the number words in number_words.cpp.
#include "reading_rules.h"

#include "number_words.h"
#include "reading_chars.h"
#include "reading_tables.h"

#include <optional>

namespace reading_rules {

namespace {

using namespace tables;

bool isRangeMark(char32_t c) { return c == U'〜' || c == U'~'; }

// The katakana of a word in Hepburn romaji, or empty when it is not one.
std::string fromRomaji(std::u32string_view word)
{
    // Each step reads one kana at i. A position no rule covers empties the whole result, so any
    // letter outside romaji means the word is not romaji.
    std::string out;
    for (size_t i = 0; i < word.size();) {
        const char32_t c = lower(word[i]);
        const char32_t next = i + 1 < word.size() ? lower(word[i + 1]) : 0;
        // An n before a consonant, before another n, or at the end is ン; a second n is then read
        // together with what follows it.
        if (c == U'n' && (next == 0 || std::u32string_view(U"aiueoy").find(next) == std::u32string_view::npos)) {
            out += "ン";
            ++i;
            continue;
        }
        // A doubled consonant is ッ, and only the first letter is consumed, so the second one
        // starts the next kana: nikki gives ッ between its two syllables.
        if (c == next && std::u32string_view(U"kstpgzdbfhcmrjy").find(c) != std::u32string_view::npos) {
            out += "ッ";
            ++i;
            continue;
        }
        size_t length = 0;
        std::string_view kana;
        // The longest latin:kana entry matching at i wins. Entries are compared byte by byte with
        // the lowered letters, so their Latin must be lowercase ASCII.
        for (const std::string_view entry : split(tables::romaji, ' ')) {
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

// Makes one pass over text_ with at_. Code points the rules do not read gather in japanese_ and
// become a Japanese segment when a rule reading begins. Readings with no Japanese between them
// merge into one spoken segment, with wordStarts holding the byte where each new word starts.
class Scanner {
public:
    explicit Scanner(std::u32string_view text)
        : text_(text)
    {
    }

    std::vector<Segment> run()
    {
        // Every branch moves at_ on, so the loop ends. The tests that return bool move at_ only
        // when they return true.
        while (at_ < text_.size()) {
            const char32_t c = text_[at_];
            if (c == U'(' && bracketWord())
                continue;
            if (c == U'〒') {
                spoken("ユウビンバンゴウ", 1);
                continue;
            }
            // A wave dash is a range only beside a digit, and ofWordBefore keeps its カラ in the
            // word before. Any other wave dash stays in the Japanese text.
            if (isRangeMark(c) && (isDigit(before()) || isDigit(peek(1)))) {
                spoken("カラ", 1, true); // 12〜15, 10時〜12時
                continue;
            }
            // These tests apply only where a Latin word starts, so the p in step.1 is not read as
            // pages.
            if (isLatin(c) && !isLatin(before()) && (numberSign() || pages()))
                continue;
            if (isLatin(c) && !isLatin(before()) && address())
                continue;
            // A minus is a sign only before a digit and not right after a digit or Latin letter,
            // where it is a hyphen. A currency sign starts the number only when a digit follows
            // it.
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
        // This is taken before the flush, and is true only when the last segment is spoken and no
        // Japanese text has come since.
        const bool followsSpoken = japanese_.empty() && !out_.empty() && out_.back().kind == Segment::spoken;
        flushJapanese();
        const std::string drawn = longVowels(reading);
        // A reading right after another joins that segment as a new word, with its byte offset
        // added to wordStarts. The カラ of a range adds no word start, so it ends the word before
        // it.
        if (!out_.empty() && out_.back().kind == Segment::spoken) {
            if (!(ofWordBefore && followsSpoken))
                out_.back().wordStarts.push_back(out_.back().text.size());
            out_.back().text += drawn;
        } else
            out_.push_back({Segment::spoken, drawn});
        // Callers that have moved at_ themselves pass 0. latin() and finish() rewind at_ to the
        // start instead, so that this moves it past the whole span.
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
        // A word is spelled letter by letter only when every letter is a capital and it is at most
        // longestAcronym long. NHK is spelled out, while Tokyo and iPhone become English words.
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
        // The first matching entry of bracketed wins, so an entry that a shorter one is a prefix
        // of must come before it.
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
        // Only a capital N followed by a small o, optionally with a dot, counts, and only with a
        // digit right after. The digits are left for the scanner's next turn.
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
        // pp takes two letters before the dot. A hyphen or wave dash followed by a digit joins the
        // next number with カラ, so pp.12-15 is integer(12), カラ, integer(15) and ページ. at_ has
        // already moved, hence the 0 passed to spoken().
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
        // Latin runs go to addressWord(), and those before the @ count as the local part. Digit
        // runs are spelled digit by digit. Other characters are named from addressSymbols, and one
        // missing there says nothing.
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

    // Tries, in order: a fixed word from addressWords, matched in lowercase; then letter names for
    // a word of one or two letters, one with no vowel (y counts), or a short all-capital one; then
    // romaji, for the local part only; and finally English.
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
        // Reads an optional currency sign and minus, then the digits with their comma groups. Then
        // the first case that fits wins: clock time, slash date, hyphenated digits, code, decimal,
        // or whole number. Each case ends in finish(), which reads the span from start as one
        // word.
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
        // This is true only when commas were read: for 1,000, digits holds four code points but
        // at_ moved five.
        const bool grouped = digits.size() != at_ - first;

        // Only one or two plain digits can be hours. Minutes of 00 read the hour alone, so 9:00 is
        // 9 with 時.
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
        // For a decimal, the whole part is read, then テン, then each decimal digit by name, then
        // any 万, 億 or 兆. Without a currency, a counter in its plain sound follows. 0.5 starts with
        // レイ.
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
            // Without a decimal, 万, 億 and 兆 after the digits join them into one number. A currency
            // amount is read bare; any other number is read with its counter or unit.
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
        // parts holds the first number and each number after a slash. A part after the first with
        // more than two digits, or a fourth part, means no date. at_ moves only once the parts
        // make a date.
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
        // Four digits first make a year, and the month is then the second part. A year with a
        // month alone, as in 2024/7, is a date with no day. Without a year, the first part must
        // have at most two digits.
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
        // The day is counted with 月 as the text before it, so 7/1 takes the day counter's word for
        // the first of a month.
        if (hasDay)
            reading += counted(parts.back(), U"月", U"日", &used);
        at_ = end;
        return reading;
    }

    bool isClock(std::u32string_view hours) const
    {
        // The first minute digit must be below 6 and no third digit may follow; hours below 48
        // allow times such as 25:30.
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
        // Each group before 万, 億 or 兆 must be below 10000. For 1億2345万6789, 1 × 10^8 plus 2345 ×
        // 10^4 plus 6789 gives 123456789; 3万 with no digits after gives 30000.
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
            // A run longer than four digits belongs to no group, so at_ is put back before it and
            // the scanner reads it as a number of its own.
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
        // Consumes what it reads, and returns empty without moving when no symbol follows. A unit
        // from units must not run on into a Latin letter.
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
        // A unit symbol is tried before any counter. Otherwise five's form gives the counter's
        // unchanged sound, followed by 間 or 中 after a span.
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
        // The text before the number is passed as before, so a 月 just before it can make a day the
        // first of the month. A unit symbol is looked for only when no counter was taken.
        std::string reading = counted(n, text_.substr(0, start), text_.substr(at_), &used);
        at_ += used;
        return used ? reading : reading + unitSymbol();
    }

    void finish(size_t start, const std::string& reading)
    {
        // spoken() adds consumed to at_, so at_ goes back to start and the whole span up to where
        // the reading ended is consumed as one word.
        const size_t end = at_;
        at_ = start;
        spoken(reading, end - start);
    }

    // A view: the text must outlive the Scanner, which segments() runs at once.
    std::u32string_view text_;
    size_t at_ = 0;
    // Code points the rules leave to MeCab, waiting to become a Japanese segment.
    std::u32string japanese_;
    std::vector<Segment> out_;
};

} // namespace

std::vector<Segment> segments(std::u32string_view text) { return Scanner(text).run(); }

} // namespace reading_rules
