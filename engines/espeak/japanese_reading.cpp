// SPDX-License-Identifier: GPL-3.0-or-later
#include "japanese_reading.h"

#include "reading_rules.h"
#include "text_pieces.h"

#include <mecab.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <iconv.h>

namespace {

// open-jtalk's naist-jdic carries each word's accent, but comes without the
// dicrc MeCab insists on finding in the dictionary's own folder. The build
// and the package put a folder of ours beside the library, holding our
// dicrc and links to the dictionary's files; tarvw-say finds it from bin/.
std::string accentDictionary()
{
    namespace fs = std::filesystem;
    std::vector<fs::path> from;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&accentDictionary), &info) && info.dli_fname && *info.dli_fname)
        from.push_back(fs::path(info.dli_fname).parent_path());
    std::error_code error;
    if (const fs::path program = fs::read_symlink("/proc/self/exe", error); !error)
        from.push_back(program.parent_path());
    for (const fs::path& here : from)
        for (const fs::path& folder : {here / "naist-jdic", here / ".." / "lib" / "tarvw-check" / "naist-jdic"})
            if (fs::exists(folder / "dicrc", error) && fs::exists(folder / "sys.dic", error))
                return folder.string();
    return {};
}

mecab_t* openAccentTagger()
{
    const std::string folder = accentDictionary();
    if (folder.empty())
        return nullptr;
    // Through argv, not one string: the folder's name may hold spaces.
    const char* argv[] = {"mecab", "-d", folder.c_str()};
    return mecab_new(3, const_cast<char**>(argv));
}

} // namespace

JapaneseReading::JapaneseReading(bool accents)
    : tagger_(mecab_new2(""))
    , accentTagger_(accents ? openAccentTagger() : nullptr)
    , converter_(iconv_open("UTF-8", "CP932"))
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
    if (converter_ != reinterpret_cast<void*>(-1))
        iconv_close(static_cast<iconv_t>(converter_));
}

namespace {
// One of a word's comma-separated features: in IPADIC and naist-jdic alike
// field 0 is the part of speech, 1 its subclass and 8 the pronunciation;
// naist-jdic adds 9, accent/moras, and 10, how the word joins the one
// before it.
std::string_view field(std::string_view features, int wanted)
{
    size_t start = 0;
    for (int field = 0; field < wanted; ++field) {
        start = features.find(',', start);
        if (start == std::string_view::npos)
            return {};
        ++start;
    }
    const size_t end = features.find(',', start);
    return features.substr(start, end == std::string_view::npos ? end : end - start);
}

std::string pronunciation(std::string_view features)
{
    std::string reading(field(features, 8));
    if (reading == "*")
        return {};
    // naist-jdic marks a vowel that is often voiceless (デス’): espeak-ng
    // does that itself.
    for (size_t at; (at = reading.find("’")) != std::string::npos;)
        reading.erase(at, std::strlen("’"));
    return reading;
}

accent_phrases::Word accentWord(std::string_view features, std::string spoken)
{
    accent_phrases::Word word;
    word.spoken = std::move(spoken);
    word.pos = field(features, 0);
    word.pos1 = field(features, 1);
    const std::string_view accent = field(features, 9);
    if (!accent.empty() && accent[0] >= '0' && accent[0] <= '9')
        word.nucleus = std::atoi(std::string(accent).c_str());
    if (const std::string_view chain = field(features, 10); !chain.empty())
        word.chain = chain;
    word.base = field(features, 6);
    return word;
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
            words->push_back({spoken.substr(at, end - at), "名詞", "数", -1, "*", {}});
        else
            words->push_back(asItIs(spoken.substr(at, end - at)));
        at = end;
    }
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
// A word as a dictionary cut it, by its place in the text.
struct Cut {
    size_t begin, end;
    std::string features;
};

std::vector<Cut> cuts(mecab_t* tagger, const std::string& utf8)
{
    std::vector<Cut> out;
    for (const mecab_node_t* node = mecab_sparse_tonode2(tagger, utf8.data(), utf8.size()); node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE)
            continue;
        const auto begin = static_cast<size_t>(node->surface - utf8.data());
        out.push_back({begin, begin + node->length, node->feature});
    }
    return out;
}

std::string spokenOf(const Cut& cut, const std::string& utf8)
{
    std::string reading = pronunciation(cut.features);
    if (reading.empty() || reading == "・")
        reading = utf8.substr(cut.begin, cut.end - cut.begin);
    return reading;
}
} // namespace

// IPADIC reads; naist-jdic, where it is there, gives the accents. Its own
// readings are sometimes worse (机の上 as ツクエノジョー), so where both cut
// a word alike it keeps IPADIC's reading with naist-jdic's accent, and
// elsewhere naist-jdic's words as they are.
std::string JapaneseReading::mecabReading(const std::string& utf8, std::vector<accent_phrases::Word>* words)
{
    if (!tagger_) {
        words->push_back(asItIs(utf8));
        return utf8;
    }
    const std::vector<Cut> read = cuts(tagger_, utf8);
    const std::vector<Cut> accented = accentTagger_ ? cuts(accentTagger_, utf8) : std::vector<Cut>{};
    std::string spoken;
    spoken.reserve(utf8.size());
    size_t copied = 0, next = 0;
    auto gap = [&](size_t upTo) {
        // Keep the white space MeCab skipped before a word: it separates
        // words for espeak-ng too.
        if (upTo <= copied)
            return;
        const std::string skipped = utf8.substr(copied, upTo - copied);
        spoken += skipped;
        words->push_back(asItIs(skipped));
        copied = upTo;
    };
    for (size_t i = 0; i < read.size(); ++i) {
        gap(read[i].begin);
        const std::string reading = spokenOf(read[i], utf8);
        spoken += reading;
        copied = read[i].end;
        while (next < accented.size() && accented[next].end <= read[i].begin)
            ++next;
        if (next < accented.size() && accented[next].begin == read[i].begin && accented[next].end == read[i].end) {
            words->push_back(accentWord(accented[next].features, reading));
            ++next;
            continue;
        }
        // Cut differently: the run of words up to where both cut again.
        size_t lastRead = i;
        size_t lastAccented = next;
        while (lastAccented < accented.size() && lastRead < read.size() && accented[lastAccented].end != read[lastRead].end) {
            if (accented[lastAccented].end < read[lastRead].end)
                ++lastAccented;
            else
                ++lastRead;
        }
        if (next >= accented.size() || lastAccented == accented.size() || lastRead == read.size()) {
            words->push_back(accentWord(read[i].features, reading));
            continue;
        }
        for (size_t k = i + 1; k <= lastRead; ++k) {
            gap(read[k].begin);
            spoken += spokenOf(read[k], utf8);
            copied = read[k].end;
        }
        for (; next <= lastAccented; ++next)
            words->push_back(accentWord(accented[next].features, spokenOf(accented[next], utf8)));
        i = lastRead;
    }
    gap(utf8.size());
    return spoken;
}

std::vector<JapaneseReading::Run> JapaneseReading::readRuns(std::string_view utf8)
{
    const std::string normal = normalised(utf8);
    const std::u32string text = codePoints(icu::UnicodeString::fromUTF8(normal));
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
            ruleWords(segment.text, &words);
            break;
        case reading_rules::Segment::latin:
            add(japanese, false);
            japanese.clear();
            add(segment.text, true);
            break;
        }
    }
    add(japanese, false);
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

std::string JapaneseReading::decode(const char* text)
{
    std::string utf8;
    const auto converter = static_cast<iconv_t>(converter_);
    if (!text || converter == reinterpret_cast<iconv_t>(-1))
        return utf8;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    size_t inLeft = std::strlen(text);
    utf8.reserve(inLeft * 3 / 2);
    // iconv's prototype wants char**, even though it only reads the input.
    char* in = const_cast<char*>(text);
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        const int reason = errno;
        utf8.append(buffer, static_cast<size_t>(out - buffer));
        if (result != static_cast<size_t>(-1) || reason == E2BIG)
            continue;
        // Not a 932 character (EILSEQ), or a lead byte cut off at the end
        // (EINVAL): skip that byte and go on.
        ++in;
        --inLeft;
    }
    return utf8;
}
