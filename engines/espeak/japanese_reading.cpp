// SPDX-License-Identifier: GPL-3.0-or-later
#include "japanese_reading.h"

#include "reading_rules.h"
#include "text_pieces.h"

#include <mecab.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstring>

JapaneseReading::JapaneseReading()
    : tagger_(mecab_new2(""))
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

std::string JapaneseReading::mecabReading(const std::string& utf8)
{
    if (!tagger_)
        return utf8;
    const mecab_node_t* node = mecab_sparse_tonode2(tagger_, utf8.data(), utf8.size());
    if (!node)
        return utf8;
    std::string spoken;
    spoken.reserve(utf8.size());
    const char* copied = utf8.data();
    for (; node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE)
            continue;
        // Keep the white space MeCab skipped before the word: it separates
        // words for espeak-ng too.
        const char* surface = node->surface;
        spoken.append(copied, static_cast<size_t>(surface - copied));
        const std::string reading = pronunciation(node->feature, std::strlen(node->feature));
        if (reading.empty() || reading == "・")
            spoken.append(surface, node->length);
        else
            spoken += reading;
        copied = surface + node->length;
    }
    spoken.append(copied, static_cast<size_t>(utf8.data() + utf8.size() - copied));
    return spoken;
}

std::vector<JapaneseReading::Run> JapaneseReading::readRuns(std::string_view utf8)
{
    const std::string normal = normalised(utf8);
    const std::u32string text = codePoints(icu::UnicodeString::fromUTF8(normal));
    std::vector<Run> runs;
    auto add = [&runs](const std::string& reading, bool english) {
        const std::string tidy = squeezed(reading);
        if (tidy.empty())
            return;
        if (!runs.empty() && runs.back().english == english)
            runs.back().text += ' ' + tidy;
        else
            runs.push_back({tidy, english});
    };
    std::string japanese;
    for (const reading_rules::Segment& segment : reading_rules::segments(text)) {
        switch (segment.kind) {
        case reading_rules::Segment::japanese: japanese += mecabReading(segment.text); break;
        case reading_rules::Segment::spoken: japanese += segment.text; break;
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

std::string JapaneseReading::readAll(std::string_view utf8)
{
    std::string line;
    for (size_t at = 0; at < utf8.size();) {
        const std::string piece = read(text_pieces::next(utf8, &at));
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
