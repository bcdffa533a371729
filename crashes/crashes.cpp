// SPDX-License-Identifier: GPL-3.0-or-later
#include "crashes.h"

namespace crashes {

size_t append(char* out, size_t size, size_t at, const char* text)
{
    // With size 0 there is no room even for the terminator, so nothing is written and 0 is
    // returned whatever at was.
    if (size == 0)
        return 0;
    // The loop stops one byte short of size so that the NUL still fits.
    while (*text != '\0' && at + 1 < size)
        out[at++] = *text++;
    // If at came in already at or past size, the terminator goes in the last byte: with size 8 and
    // at 10, out[7] is set and 10 is returned.
    out[at < size ? at : size - 1] = '\0';
    return at;
}

size_t appendNumber(char* out, size_t size, size_t at, long long number)
{
    char digits[24];
    int used = 0;
    // The negation is done in unsigned arithmetic, so LLONG_MIN, whose negation overflows long
    // long, gives 9223372036854775808.
    unsigned long long magnitude =
        number < 0 ? 0ULL - static_cast<unsigned long long>(number) : static_cast<unsigned long long>(number);
    // Digits come out least significant first, and do-while writes "0" for zero. Twenty digits
    // plus a sign and a NUL fit in 24 bytes.
    do {
        digits[used++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        digits[used++] = '-';
    char text[24];
    // The digits are reversed here: -42 is collected as "24-" and becomes "-42".
    for (int i = 0; i < used; ++i)
        text[i] = digits[used - 1 - i];
    text[used] = '\0';
    return append(out, size, at, text);
}

size_t appendPlace(char* out, size_t size, size_t at, Place place, const char* call)
{
    switch (place) {
    case Place::loading: return append(out, size, at, "while being loaded (in code it runs as it loads)");
    case Place::inCall:
        at = append(out, size, at, "in ");
        return append(out, size, at, call);
    case Place::onOwnThreadDuringCall:
        at = append(out, size, at, "on a thread of its own while ");
        at = append(out, size, at, call);
        return append(out, size, at, " was under way");
    case Place::duringCall:
        at = append(out, size, at, "while ");
        at = append(out, size, at, call);
        return append(out, size, at, " was under way");
    case Place::outside: return append(out, size, at, "outside any call into it");
    case Place::outsideOnOwnThread: return append(out, size, at, "outside any call into it, on a thread of its own");
    }
    // A Place outside the enumerators appends nothing.
    return at;
}

size_t appendLibraryEnd(char* out, size_t size, size_t at, const char* library, const char* how, Place place,
                        const char* call)
{
    at = append(out, size, at, "The speech library ");
    at = append(out, size, at, library);
    at = append(out, size, at, " ");
    at = append(out, size, at, how);
    at = append(out, size, at, " ");
    at = appendPlace(out, size, at, place, call);
    // For example: "The speech library LIB crashed in CALL: ".
    return append(out, size, at, ": ");
}

} // namespace crashes
