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

mecab_t* openTagger(bool* accents)
{
    if (const std::string folder = accentDictionary(); !folder.empty()) {
        // Through argv, not one string: the folder's name may hold spaces.
        const char* argv[] = {"mecab", "-d", folder.c_str()};
        if (mecab_t* tagger = mecab_new(3, const_cast<char**>(argv))) {
            *accents = true;
            return tagger;
        }
    }
    return mecab_new2("");
}

} // namespace

JapaneseReading::JapaneseReading()
    : tagger_(openTagger(&accents_))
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
    return word;
}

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
        words->push_back({spoken.substr(at, end - at), kana ? "名詞" : "記号", kana ? "数" : "", -1, "*"});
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

std::string JapaneseReading::mecabReading(const std::string& utf8, std::vector<accent_phrases::Word>* words)
{
    const mecab_node_t* node = tagger_ ? mecab_sparse_tonode2(tagger_, utf8.data(), utf8.size()) : nullptr;
    if (!node) {
        words->push_back({utf8, "記号", "", -1, "*"});
        return utf8;
    }
    std::string spoken;
    spoken.reserve(utf8.size());
    const char* copied = utf8.data();
    for (; node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE)
            continue;
        // Keep the white space MeCab skipped before the word: it separates
        // words for espeak-ng too.
        const char* surface = node->surface;
        const std::string gap(copied, static_cast<size_t>(surface - copied));
        spoken += gap;
        const std::string_view features(node->feature);
        std::string reading = pronunciation(features);
        if (reading.empty() || reading == "・")
            reading.assign(surface, node->length);
        spoken += reading;
        if (!gap.empty())
            words->push_back({gap, "記号", "", -1, "*"});
        words->push_back(accentWord(features, std::move(reading)));
        copied = surface + node->length;
    }
    const std::string rest(copied, static_cast<size_t>(utf8.data() + utf8.size() - copied));
    spoken += rest;
    if (!rest.empty())
        words->push_back({rest, "記号", "", -1, "*"});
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
        if (accents_ && !english) {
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
