// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

// Splits an utterance into the pieces it is read and spoken in, so that the
// first sound does not wait for the whole text and Stop is never far from a
// check: after each sentence or clause end (。！？、, their ASCII and
// half-width forms) and line break, and within maxPiece code points where
// the text has none.
namespace text_pieces {

inline constexpr size_t maxPiece = 100; // code points

// The piece of utf8 that starts at *at, with its ending marks; moves *at
// past it. Empty at the end of the text.
std::string_view next(std::string_view utf8, size_t* at);

} // namespace text_pieces
