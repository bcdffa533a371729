// SPDX-License-Identifier: GPL-3.0-or-later
#include "japanese_reading.h"

#include <mecab.h>

#include <cerrno>
#include <cstring>
#include <iconv.h>

JapaneseReading::JapaneseReading()
    : tagger_(mecab_new2(""))
    , converter_(iconv_open("UTF-8", "CP932"))
{
    if (!tagger_) {
        const char* reason = mecab_strerror(nullptr);
        error_ = std::string("MeCab: ") + (reason && *reason ? reason : "cannot load its dictionary");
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
} // namespace

std::string JapaneseReading::read(const std::string& utf8)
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
        if (reading.empty())
            spoken.append(surface, node->length);
        else
            spoken += reading;
        copied = surface + node->length;
    }
    spoken.append(copied, static_cast<size_t>(utf8.data() + utf8.size() - copied));
    return spoken;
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
