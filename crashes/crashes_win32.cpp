// SPDX-License-Identifier: GPL-3.0-or-later
#include "crashes.h"

namespace crashes {

namespace {

// One row of the lookup table: a Windows exception code and the words printed for it.
struct Meaning {
    uint32_t code;
    const char* text;
};
// The exceptions a library's fault raises, by the codes Windows gives them
// (the EXCEPTION_ and STATUS_ names of its headers).
constexpr Meaning meanings[] = {
    {0xC0000005, "access violation"},
    {0xC00000FD, "stack overflow"},
    {0xC0000094, "integer division by zero"},
    {0xC0000095, "integer overflow"},
    {0xC000001D, "illegal instruction"},
    {0xC0000096, "privileged instruction"},
    {0xC0000006, "in-page error: memory that is not there, such as a file cut short"},
    {0x80000002, "misaligned data"},
    {0xC000008C, "array bounds exceeded"},
    {0xC000008E, "floating-point division by zero"},
    {0xC0000090, "invalid floating-point operation"},
    {0xC0000025, "non-continuable exception"},
    {0xC0000026, "invalid disposition"},
    {0xC0000374, "heap corruption"},
    {0xC0000409, "stack buffer overrun or fail-fast exit"},
    {0xC0000417, "invalid parameter to the C runtime"},
    {0x80000003, "breakpoint"},
    {0x80000004, "single step"},
    {0xE06D7363, "a Visual C++ exception nobody caught"},
};

// Writes the code as "0x" and eight uppercase hex digits, keeping leading zeros (0x5 gives
// "0x00000005"), then hands those ten characters to append at position at.
size_t appendHex(char* out, size_t size, size_t at, uint32_t value)
{
    char digits[11] = "0x";
    // The shift 28 - 4*i takes nibble i from the top, so for 0xC0000005 the first digit is 'C'
    // (bits 28..31) and the last is '5'.
    for (int i = 0; i < 8; ++i)
        digits[2 + i] = "0123456789ABCDEF"[(value >> (28 - 4 * i)) & 0xf];
    digits[10] = '\0';
    return append(out, size, at, digits);
}

} // namespace

// Scans the table in order and returns the first match, or null for any code not listed.
const char* exceptionMeaning(uint32_t code)
{
    for (const Meaning& m : meanings)
        if (m.code == code)
            return m.text;
    return nullptr;
}

size_t appendException(char* out, size_t size, size_t at, uint32_t code)
{
    const char* meaning = exceptionMeaning(code);
    // Each append returns the position the next one writes at, building text such as "exception
    // 0xC00000FD (stack overflow)".
    at = append(out, size, at, "exception ");
    at = appendHex(out, size, at, code);
    at = append(out, size, at, " (");
    at = append(out, size, at, meaning ? meaning : "an exception nobody handled");
    return append(out, size, at, ")");
}

std::string exceptionName(uint32_t code)
{
    // 128 bytes leaves room for the 22 characters of prefix, hex and brackets plus the longest
    // meaning in the table, about 88 in all.
    char text[128];
    const size_t length = appendException(text, sizeof text, 0, code);
    return std::string(text, length);
}

size_t appendExceptionEnd(char* out, size_t size, size_t at, const char* library, uint32_t code, Place place,
                          const char* call)
{
    // The library's part comes first, then the exception, then the exit status, all in the same
    // buffer.
    at = appendLibraryEnd(out, size, at, library, "crashed", place, call);
    at = appendException(out, size, at, code);
    return append(out, size, at, ". tarvw-check ended with status 1.");
}

} // namespace crashes
