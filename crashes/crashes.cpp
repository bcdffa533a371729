// SPDX-License-Identifier: GPL-3.0-or-later
#include "crashes.h"

namespace crashes {

size_t append(char* out, size_t size, size_t at, const char* text)
{
    if (size == 0)
        return 0;
    while (*text != '\0' && at + 1 < size)
        out[at++] = *text++;
    out[at < size ? at : size - 1] = '\0';
    return at;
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
    return at;
}

} // namespace crashes
