// SPDX-License-Identifier: GPL-3.0-or-later
#include "japanese_reading.h"

#include "accent_dictionary.h"
#include "reading_rules.h"
#include "text_pieces.h"

#include <mecab.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstring>
#include <optional>

JapaneseReading::JapaneseReading(bool accents)
    : tagger_(mecab_new2(""))
    , accentTagger_(accents ? accent_dictionary::open(accentError_) : nullptr)
    , nfkc_(nullptr)
{
    if (!tagger_) {
        const char* reason = mecab_strerror(nullptr);
        error_ = std::string("MeCab: ") + (reason && *reason ? reason : "cannot load its dictionary");
    }
    UErrorCode status = U_ZERO_ERROR;
    nfkc_ = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) {
        nfkc_ = nullptr;
        error_ += std::string(error_.empty() ? "" : "; ") + "ICU NFKC: " + u_errorName(status);
    }
}

JapaneseReading::~JapaneseReading()
{
    if (tagger_)
        mecab_destroy(tagger_);
    if (accentTagger_)
        mecab_destroy(accentTagger_);
}

namespace {
// Field 8 of IPADIC's comma-separated features is the pronunciation.
std::string pronunciation(const char* feature, size_t featureLength)
{
    const std::string_view features(feature, featureLength);
    size_t start = 0;
    for (int field = 0; field < 8; ++field) {
        start = features.find(',', start);
        if (start == std::string_view::npos)
            return {};
        ++start;
    }
    const size_t end = features.find(',', start);
    const std::string_view reading = features.substr(start, end == std::string_view::npos ? end : end - start);
    return reading == "*" ? std::string() : std::string(reading);
}

// Text said as it is: white space, marks, words the dictionary lacks.
accent_phrases::Word asItIs(std::string text) { return {std::move(text), "記号", "", -1, "*", {}}; }

// Text the rules have already read: its katakana as words of no known
// accent, anything else said as it is.
void ruleWords(const std::string& spoken, std::vector<accent_phrases::Word>* words)
{
    size_t at = 0;
    while (at < spoken.size()) {
        const bool kana = spoken.compare(at, 2, "\xe3\x82") == 0 || spoken.compare(at, 2, "\xe3\x83") == 0;
        size_t end = at;
        while (end < spoken.size()) {
            const bool next = spoken.compare(end, 2, "\xe3\x82") == 0 || spoken.compare(end, 2, "\xe3\x83") == 0;
            if (next != kana)
                break;
            end += next ? 3 : 1;
        }
        if (kana)
            words->push_back({spoken.substr(at, end - at), "名詞", "数", accent_phrases::countedNucleus(spoken.substr(at, end - at)), "*", {}});
        else
            words->push_back(asItIs(spoken.substr(at, end - at)));
        at = end;
    }
}

void ruleWords(const reading_rules::Segment& segment, std::vector<accent_phrases::Word>* words)
{
    size_t from = 0;
    for (const size_t start : segment.wordStarts) {
        if (start > from)
            ruleWords(segment.text.substr(from, start - from), words);
        from = start;
    }
    ruleWords(segment.text.substr(from), words);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Runs of white space as one space, none at the ends.
std::string squeezed(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool space = false;
    for (const char c : text) {
        if (isSpace(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::u32string codePoints(const icu::UnicodeString& text)
{
    std::u32string out;
    out.reserve(static_cast<size_t>(text.length()));
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        out += static_cast<char32_t>(text.char32At(i));
    return out;
}
} // namespace

std::string JapaneseReading::normalised(std::string_view utf8)
{
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    if (!nfkc_)
        return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString normal = static_cast<const icu::Normalizer2*>(nfkc_)->normalize(text, status);
    std::string out;
    (U_SUCCESS(status) ? normal : text).toUTF8String(out);
    return out;
}

namespace {
bool startsWith(const char* feature, std::string_view partOfSpeech) { return std::string_view(feature).starts_with(partOfSpeech); }

// A kanji numeral (六, 百, 二〇二四) or 何, as MeCab tags them.
bool isNumeral(const mecab_node_t* node)
{
    if (!startsWith(node->feature, "名詞,数"))
        return false;
    const icu::UnicodeString surface = icu::UnicodeString::fromUTF8(icu::StringPiece(node->surface, static_cast<int32_t>(node->length)));
    for (int32_t i = 0; i < surface.length(); ++i)
        if (icu::UnicodeString(u"〇一二三四五六七八九十百千万億兆何").indexOf(surface.charAt(i)) < 0)
            return false;
    return true;
}

// espeak-ng says a ウ after an o or u sound as a vowel of its own.
bool drawsOut(const std::string& spoken)
{
    return spoken.size() >= 3 && reading_rules::longVowels(spoken.substr(spoken.size() - 3) + "ウ").ends_with("ー");
}
} // namespace

std::optional<std::string> JapaneseReading::numeralReading(const std::string& utf8, size_t start, size_t length, size_t* end)
{
    const std::string_view numeral(utf8.data() + start, length);
    const std::u32string before = codePoints(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(start))));
    const std::u32string after = codePoints(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data() + start + length, static_cast<int32_t>(utf8.size() - start - length))));
    size_t used = 0;
    std::optional<std::string> reading = numerals_.read(numeral, before, after, &used);
    if (reading)
        *end = start + length + reading_rules::utf8(std::u32string_view(after).substr(0, used)).size();
    return reading;
}

// IPADIC reads; naist-jdic, where it is there, gives the accents. Its own
// readings are sometimes worse (机の上 as ツクエノジョー), so each word keeps
// IPADIC's reading and gets naist-jdic's accent where both cut it alike.
std::string JapaneseReading::mecabReading(const std::string& utf8, std::vector<accent_phrases::Word>* words)
{
    if (!tagger_) {
        words->push_back(asItIs(utf8));
        return utf8;
    }
    // What was said for each stretch of utf8, by byte offsets: a word with
    // IPADIC's features, a number read by the rules, or skipped white space.
    struct Said {
        size_t begin, end;
        std::string reading;
        std::string features; // empty: no dictionary word
        bool number = false;
        int nucleus = -1; // the accent a settled homograph brings; -1: the dictionary's
    };
    std::vector<Said> said;
    auto skipped = [&](const char* from, const char* to) {
        if (to > from)
            said.push_back({static_cast<size_t>(from - utf8.data()), static_cast<size_t>(to - utf8.data()), std::string(from, to), {}, false});
    };
    std::string spoken;
    spoken.reserve(utf8.size());
    // A number's counter may end inside one of MeCab's words (一分間 is 一
    // and 分間): MeCab reads on from where the counter ends.
    for (size_t from = 0; from < utf8.size();) {
        const mecab_node_t* node = mecab_sparse_tonode2(tagger_, utf8.data() + from, utf8.size() - from);
        if (!node) {
            spoken.append(utf8, from);
            said.push_back({from, utf8.size(), utf8.substr(from), {}, false});
            break;
        }
        const char* copied = utf8.data() + from;
        std::optional<size_t> restart;
        std::string lastReading;
        size_t lastLength = 0;
        for (; node; node = node->next) {
            if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE)
                continue;
            // Keep the white space MeCab skipped before the word: it
            // separates words for espeak-ng too.
            const char* surface = node->surface;
            spoken.append(copied, static_cast<size_t>(surface - copied));
            skipped(copied, surface);
            copied = surface;
            const std::string_view written(surface, node->length);
            const auto start = static_cast<size_t>(surface - utf8.data());
            size_t numeral = 0;
            if (written == "十分" && std::string_view(utf8).substr(0, start).ends_with("時")) {
                // After an hour, 十分 is ten minutes, not MeCab's "enough".
                numeral = std::strlen("十");
            } else if (isNumeral(node)) {
                const mecab_node_t* last = node;
                while (last->next && last->next->stat == MECAB_NOR_NODE && isNumeral(last->next) && last->next->surface == last->surface + last->length)
                    last = last->next;
                numeral = static_cast<size_t>(last->surface + last->length - surface);
            }
            size_t end = 0;
            if (numeral)
                if (const std::optional<std::string> number = numeralReading(utf8, start, numeral, &end)) {
                    spoken += *number;
                    said.push_back({start, end, *number, {}, true});
                    restart = end;
                    break;
                }
            std::string reading = pronunciation(node->feature, std::strlen(node->feature));
            if (written == "々") {
                // A repeated kanji MeCab has no word for: its reading again.
                reading = lastLength == 1 ? lastReading : std::string();
            } else if (reading.empty() || reading == "・") {
                reading = reading_rules::longVowels(written);
            } else if (written == "う" && startsWith(node->feature, "助動詞") && drawsOut(spoken)) {
                reading = "ー"; // ましょう, 行こう
            } else if (startsWith(node->feature, "動詞") && reading.ends_with("ウ")) {
                // The ending of 思う or 言う is a vowel of its own.
                reading = reading_rules::longVowels(std::string_view(reading).substr(0, reading.size() - 3)) + "ウ";
            } else {
                reading = reading_rules::longVowels(reading);
            }
            spoken += reading;
            said.push_back({start, start + node->length, reading, node->feature, false});
            lastReading = reading;
            lastLength = static_cast<size_t>(icu::UnicodeString::fromUTF8(icu::StringPiece(written.data(), static_cast<int32_t>(written.size()))).countChar32());
            copied = surface + node->length;
        }
        if (!restart) {
            spoken.append(copied, static_cast<size_t>(utf8.data() + utf8.size() - copied));
            skipped(copied, utf8.data() + utf8.size());
        }
        from = restart.value_or(utf8.size());
    }

    // Readings the neighbours settle, which MeCab reads one way alone.
    for (size_t i = 0; i < said.size(); ++i) {
        Said& s = said[i];
        if (s.features.empty())
            continue;
        const std::string_view written(utf8.data() + s.begin, s.end - s.begin);
        if (std::optional<reading_rules::Settled> settled = reading_rules::homograph(written, s.reading, utf8)) {
            s.reading = std::move(settled->reading);
            s.nucleus = settled->nucleus;
        }
        // 行った is 行う, conducted, only with an object before it (会議を行った);
        // else it is 行く, went (1人で行った), which MeCab misses after で.
        if (written == "行っ" && s.reading == "オコナッ") {
            size_t before = i;
            while (before > 0 && said[before - 1].features.empty() && !said[before - 1].number)
                --before;
            const bool object = before > 0 && said[before - 1].reading == "ヲ" && startsWith(said[before - 1].features.c_str(), "助詞");
            if (!object)
                s.reading = "イッ";
        }
    }
    std::vector<accent_dictionary::Cut> accented;
    if (accentTagger_)
        accented = accent_dictionary::cuts(accentTagger_, utf8);
    size_t next = 0;
    for (Said& s : said) {
        if (s.number) {
            // A number and its counter, read by the rules: of no known accent.
            const int nucleus = accent_phrases::countedNucleus(s.reading);
            words->push_back({s.reading, "名詞", "数", nucleus, "*", {}});
            continue;
        }
        if (s.features.empty()) {
            words->push_back(asItIs(s.reading));
            continue;
        }
        while (next < accented.size() && accented[next].begin < s.begin)
            ++next;
        const bool same = next < accented.size() && accented[next].begin == s.begin && accented[next].end == s.end;
        // Cut otherwise, the word keeps IPADIC's part of speech, with no accent.
        if (same)
            s.reading = accent_dictionary::ownVowelAtFall(s.reading, accented[next].features);
        words->push_back(accent_dictionary::word(same ? accented[next].features : s.features, s.reading));
        if (s.nucleus >= 0)
            words->back().nucleus = s.nucleus;
    }
    spoken.clear();
    for (const Said& s : said)
        spoken += s.reading;
    return spoken;
}

std::vector<bool> JapaneseReading::knownMarks(const std::string& utf8)
{
    std::vector<bool> kept;
    static constexpr std::string_view marks[] = {"ゝ", "ゞ", "ヽ", "ヾ"};
    bool any = false;
    for (const std::string_view mark : marks)
        any = any || utf8.find(mark) != std::string::npos;
    if (!any || !tagger_)
        return kept;
    // MeCab knows some words with the mark (いすゞ), and some names that
    // would take the mark away from a word it knows written out (すゞしい
    // as the name すゞ and しい): the mark stays only where MeCab finds the
    // text likelier with it, by the cost of its best path.
    auto cost = [this](const std::string& text) {
        long total = 0;
        for (const mecab_node_t* node = mecab_sparse_tonode2(tagger_, text.data(), text.size()); node; node = node->next)
            if (node->stat == MECAB_EOS_NODE)
                total = node->cost;
        return total;
    };
    const long writtenOut = cost(reading_rules::utf8(reading_rules::prepared(codePoints(icu::UnicodeString::fromUTF8(utf8)))));
    if (cost(utf8) >= writtenOut)
        return kept;
    // Code points before each byte, to place a word MeCab found.
    auto codePointsBefore = [&utf8](size_t byte) {
        size_t n = 0;
        for (size_t i = 0; i < byte; ++i)
            n += (static_cast<unsigned char>(utf8[i]) & 0xc0) != 0x80 ? 1 : 0;
        return n;
    };
    for (const mecab_node_t* node = mecab_sparse_tonode2(tagger_, utf8.data(), utf8.size()); node; node = node->next) {
        if (node->stat != MECAB_NOR_NODE || pronunciation(node->feature, std::strlen(node->feature)).empty())
            continue;
        const std::string_view written(node->surface, node->length);
        if (written.size() <= 3)
            continue; // the mark alone is no word
        const size_t begin = static_cast<size_t>(node->surface - utf8.data());
        for (const std::string_view mark : marks)
            for (size_t at = written.find(mark); at != std::string_view::npos; at = written.find(mark, at + 1)) {
                const size_t index = codePointsBefore(begin + at);
                if (kept.size() <= index)
                    kept.resize(index + 1);
                kept[index] = true;
            }
    }
    return kept;
}

std::vector<JapaneseReading::Run> JapaneseReading::readRuns(std::string_view utf8)
{
    const std::string normal = normalised(utf8);
    const std::u32string text = reading_rules::prepared(codePoints(icu::UnicodeString::fromUTF8(normal)), knownMarks(normal));
    std::vector<Run> runs;
    std::vector<accent_phrases::Word> words;
    auto add = [this, &runs, &words](const std::string& reading, bool english) {
        const std::string tidy = squeezed(reading);
        if (tidy.empty())
            return;
        if (!runs.empty() && runs.back().english == english)
            runs.back().text += ' ' + tidy;
        else
            runs.push_back({tidy, english, {}});
        if (accentTagger_ && !english) {
            for (accent_phrases::Phrase& phrase : accent_phrases::phrases(words))
                runs.back().phrases.push_back(std::move(phrase));
        }
        words.clear();
    };
    std::string japanese;
    for (const reading_rules::Segment& segment : reading_rules::segments(text)) {
        switch (segment.kind) {
        case reading_rules::Segment::japanese: japanese += mecabReading(segment.text, &words); break;
        case reading_rules::Segment::spoken:
            japanese += segment.text;
            ruleWords(segment, &words);
            break;
        case reading_rules::Segment::latin:
            add(japanese, false);
            japanese.clear();
            add(segment.text, true);
            break;
        }
    }
    add(japanese, false);
    // A sentence goes on sinking after 、: the piece after it starts where
    // this one left off. Any other end, a sentence's or the text's, starts
    // the next one high.
    for (Run& run : runs)
        if (!run.phrases.empty()) {
            run.phrases.front().lowered = lowered_;
            lowered_ = accent_phrases::loweredAfter(run.phrases);
        }
    const size_t end = normal.find_last_not_of(" \t\r\n");
    const bool clause = end != std::string::npos && (normal[end] == ',' || std::string_view(normal).substr(0, end + 1).ends_with("、"));
    if (!clause)
        lowered_ = 0;
    return runs;
}

std::string JapaneseReading::read(std::string_view utf8)
{
    std::string line;
    for (const Run& run : readRuns(utf8))
        line += (line.empty() ? "" : " ") + run.text;
    return line;
}

std::string JapaneseReading::readAll(std::string_view utf8, bool accents)
{
    std::string line;
    for (size_t at = 0; at < utf8.size();) {
        const std::string_view text = text_pieces::next(utf8, &at);
        std::string piece;
        if (accents) {
            for (const Run& run : readRuns(text))
                piece += (piece.empty() ? "" : " ") + (run.english || run.phrases.empty() ? run.text : squeezed(accent_phrases::marked(run.phrases)));
        } else {
            piece = read(text);
        }
        if (piece.empty())
            continue;
        // Pieces that end in a letter or digit were cut at a space or a
        // line break: keep them apart.
        if (!line.empty() && (line.back() & 0x80) == 0 && line.back() != ' ')
            line += ' ';
        line += piece;
    }
    return line;
}
