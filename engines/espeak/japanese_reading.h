// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

struct mecab_t;

// Decodes the library's code page 932 text and turns it into the kana espeak-ng can read: MeCab splits it into
// words and gives each word's pronunciation in katakana (the particle は as
// ワ). espeak-ng alone reads a kanji as "Chinese letter".
class JapaneseReading {
public:
    JapaneseReading();
    ~JapaneseReading();
    JapaneseReading(const JapaneseReading&) = delete;
    JapaneseReading& operator=(const JapaneseReading&) = delete;

    // False when MeCab or its dictionary could not be loaded; read() then
    // hands the text back as it is.
    bool ready() const { return tagger_ != nullptr; }
    const std::string& error() const { return error_; }

    // NUL-terminated code page 932 bytes as UTF-8. Bytes that are not
    // valid 932 are skipped.
    std::string decode(const char* cp932);

    // utf8 with every word that has a reading replaced by it; words without
    // one (Latin letters, digits, symbols) pass through as they are.
    std::string read(const std::string& utf8);

private:
    mecab_t* tagger_;
    void* converter_; // iconv_t, opened once: opening loads a module
    std::string error_;
};

