// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Code page 932, Shift-JIS as Windows has it: the speech library takes its
// text in it whatever the user's system uses. Every platform gives the same
// bytes for the same text, and the same text for the same bytes.
namespace code_page_932 {

// text in code page 932. A character with no form there (a surrogate pair
// counts as one) becomes one "?", and so does U+0000, so the string never
// ends early; c_str() is the NUL-terminated text to hand over.
std::string encode(std::u16string_view text);
// The same from UTF-8; a byte that starts no UTF-8 character is one "?".
std::string encode(std::string_view utf8);

// What becomes of a byte that starts no character of the code page: U+FFFD
// where a reader should see that something was there, nothing where only
// the rest matters.
enum class Invalid { replace, skip };

// Code page 932 to UTF-8, a stretch at a time. One decoder serves many
// texts: opening one may load a conversion module.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Appends bytes as UTF-8 to utf8 and returns how many were taken. A lead
    // byte cut off at the end is left for the next call, unless last says
    // there is none; then it is invalid like any other.
    size_t decode(std::string_view bytes, Invalid invalid, bool last, std::string& utf8);

private:
    void* state_ = nullptr;
};

// bytes whole, with a decoder of its own.
std::string decode(std::string_view bytes, Invalid invalid = Invalid::replace);

#ifndef _WIN32
// While one lives, the conversion modules that encode and Decoder need
// stay loaded. The C library loads a module at its first use and may
// unload it once no converter uses it; a load waits for the dynamic
// linker's lock, which another thread loading libraries can hold for
// seconds. A thread that must never wait for it makes one of these first.
class ModulesKept {
public:
    ModulesKept();
    ~ModulesKept();
    ModulesKept(const ModulesKept&) = delete;
    ModulesKept& operator=(const ModulesKept&) = delete;

private:
    void* encoder_ = nullptr;
    Decoder decoder_;
};
#endif

// Whether byte starts a two-byte character.
constexpr bool isLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc); }

} // namespace code_page_932
