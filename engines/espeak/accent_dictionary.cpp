// SPDX-License-Identifier: GPL-3.0-or-later
#include "accent_dictionary.h"

#include "bundled_folder.h"

#include <mecab.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace accent_dictionary {

namespace {

// open-jtalk's naist-jdic carries each word's accent, but comes without the
// dicrc MeCab insists on finding in the dictionary's own folder. The build
// and the package put a folder of ours beside the library, holding our
// dicrc and links to the dictionary's files; tarvw-say finds it from bin/.
std::string accentDictionary()
{
    return bundledPath("naist-jdic", [](const std::filesystem::path& folder) {
        std::error_code error;
        return std::filesystem::exists(folder / "dicrc", error) && std::filesystem::exists(folder / "sys.dic", error);
    });
}

uint32_t littleEndian(const unsigned char* at, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

// Which of the dictionary's files is broken, by the size each one's header
// gives it, since MeCab says only that it failed: "PATH: 65536 bytes, its
// header gives 103073776". Empty when none is found so.
std::string brokenPart(const std::string& folder)
{
    namespace fs = std::filesystem;
    for (const std::string part : {"sys.dic", "unk.dic", "matrix.bin", "char.bin"}) {
        const fs::path path = fs::path(folder) / part;
        std::error_code error;
        const uintmax_t size = fs::file_size(path, error);
        if (error)
            return path.string() + ": " + error.message();
        unsigned char head[4] = {};
        if (!std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(head), sizeof head))
            return path.string() + ": " + std::to_string(size) + " bytes, shorter than its header";
        uint64_t expected = 0;
        if (part == "matrix.bin") // left and right context counts, then a cost for each pair
            expected = 4 + uint64_t{2} * littleEndian(head, 2) * littleEndian(head + 2, 2);
        else if (part == "char.bin") // category count, their 32-byte names, a 4-byte entry per UCS-2 code
            expected = 4 + uint64_t{32} * littleEndian(head, 4) + uint64_t{4} * 0xffff;
        else // the size, xor MeCab's magic number
            expected = littleEndian(head, 4) ^ 0xef718f77u;
        if (expected != size)
            return path.string() + ": " + std::to_string(size) + " bytes, its header gives " + std::to_string(expected);
    }
    return {};
}

} // namespace

mecab_t* open(std::string& error)
{
    const std::string folder = accentDictionary();
    if (folder.empty())
        return nullptr;
    // Through argv, not one string: the folder's name may hold spaces.
    // Checked first: MeCab is not handed a file known to be broken.
    if (const std::string part = brokenPart(folder); !part.empty()) {
        error = "the accent dictionary in " + folder + " is broken: " + part;
        return nullptr;
    }
    const char* argv[] = {"mecab", "-d", folder.c_str()};
    mecab_t* tagger = mecab_new(3, const_cast<char**>(argv));
    if (!tagger) {
        const char* reason = mecab_strerror(nullptr);
        error = "the accent dictionary in " + folder + " is broken: " + (reason && *reason ? reason : "MeCab cannot load it");
    }
    return tagger;
}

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

accent_phrases::Word word(std::string_view features, std::string spoken)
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

std::string ownVowelAtFall(const std::string& reading, std::string_view accentFeatures)
{
    const std::string_view accent = field(accentFeatures, 9);
    const int nucleus = !accent.empty() && accent[0] >= '1' && accent[0] <= '9' ? std::atoi(std::string(accent).c_str()) : 0;
    std::vector<std::string> moras = accent_phrases::moras(reading);
    const std::vector<std::string> theirs = accent_phrases::moras(field(accentFeatures, 8));
    if (nucleus < 1 || moras.size() != theirs.size() || static_cast<size_t>(nucleus) > moras.size())
        return reading;
    const auto at = static_cast<size_t>(nucleus - 1);
    if (moras[at] != "ー" || (theirs[at] != "ウ" && theirs[at] != "イ"))
        return reading;
    moras[at] = theirs[at];
    std::string out;
    for (const std::string& mora : moras)
        out += mora;
    return out;
}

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

} // namespace accent_dictionary
