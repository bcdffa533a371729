// SPDX-License-Identifier: GPL-3.0-or-later
#include "code_page_932.h"

char16_t foldFor932(char16_t unit)
{
    switch (unit) {
    case u'\u301C': return u'\uFF5E'; // WAVE DASH: the full-width tilde
    case u'\u2212': return u'\uFF0D'; // MINUS SIGN: the full-width hyphen-minus
    case u'\u2016': return u'\u2225'; // DOUBLE VERTICAL LINE: PARALLEL TO
    case u'\u00A2': return u'\uFFE0'; // CENT SIGN
    case u'\u00A3': return u'\uFFE1'; // POUND SIGN
    case u'\u00AC': return u'\uFFE2'; // NOT SIGN
    case u'\u00A5': return u'\uFFE5'; // YEN SIGN: glibc would write a backslash
    default: return unit;
    }
}
