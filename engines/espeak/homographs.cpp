// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading_chars.h"
#include "reading_rules.h"
#include "reading_tables.h"

namespace reading_rules {

// Walks the homograph table in order and settles the first entry whose stem starts the word,
// choosing its reading by whether any listed neighbour occurs in the clause; returns the new
// reading with that entry's accent, or nullopt.
std::optional<Settled> homograph(std::string_view written, std::string_view reading, std::string_view clause)
{
    for (const tables::Homograph& h : tables::homographs) {
        if (!written.starts_with(h.written))
            continue;
        // The kana after a stem are the word's own ending: 辛い, 辛く.
        if (written.size() > h.written.size()) {
            const std::string_view ending = written.substr(h.written.size());
            // Only the first character after the stem is checked: UTF-8 lead bytes E3 81 or E3 82
            // count as hiragana.
            const bool hiragana = ending.size() >= 3 && static_cast<unsigned char>(ending[0]) == 0xe3 &&
                (static_cast<unsigned char>(ending[1]) == 0x81 || static_cast<unsigned char>(ending[1]) == 0x82);
            if (!hiragana)
                continue;
        }
        bool near = false;
        // Any one '|'-separated neighbour found anywhere in the clause makes near true.
        for (const std::string_view neighbour : split(h.neighbours, '|'))
            near = near || clause.find(neighbour) != std::string_view::npos;
        const std::string_view from = near ? h.plain : h.other;
        const std::string_view to = near ? h.other : h.plain;
        // The rest of the reading past the matched prefix, the ending, is kept as it was.
        if (reading.starts_with(from))
            return Settled{std::string(to) + std::string(reading.substr(from.size())), near ? h.otherNucleus : h.plainNucleus};
        if (reading.starts_with(to))
            return std::nullopt; // already the reading the neighbours call for
    }
    return std::nullopt;
}

} // namespace reading_rules
