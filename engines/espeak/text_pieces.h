// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "code_page_932.h"

#include <cstddef>
#include <memory>
#include <string>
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

// Lets go of a copy made into a mapping of its own, or keeps it as the
// spare for the next.
struct Unmap {
    size_t bytes = 0;
    void operator()(char* mapping) const;
};

// One utterance's text, handed out piece by piece. Code page 932 text is
// decoded only as far as the piece asked for needs, so the first piece of a
// text of millions of characters comes as soon as a short text's.
class Pieces {
public:
    static Pieces fromCp932(std::string bytes);
    // A copy of the caller's size bytes, made as quickly as can be: a
    // large text goes to memory backed by huge pages where the system
    // grants them (madvise), since on a fresh 4 KiB page each costs a page
    // fault, tens of milliseconds for a text of millions of characters.
    static Pieces copyCp932(const char* bytes, size_t size);
    static Pieces fromUtf8(std::string utf8);

    // The next piece as UTF-8, valid until the next call; empty at the end.
    std::string_view next(code_page_932::Decoder& decoder);
    // What the text holds in memory, in bytes; and what a string of that
    // capacity holds.
    size_t heldBytes() const;
    static size_t heldBytes(size_t capacity);
    // What copyCp932 of size bytes holds.
    static size_t heldBytesOfCopy(size_t size);
    // Maps and touches memory for one copy of up to bytes, on the calling
    // thread (the speech thread), so that the caller's copy of a large text
    // costs it no page faults and no zeroing; a large copy let go leaves
    // its memory for the next. The process keeps that much more resident.
    static void keepSpareCopy(size_t bytes);

private:
    // From this size on, a copy is made into its own mapping of huge pages.
    static constexpr size_t mappedFrom = size_t{256} << 10;

    Pieces(std::string source, bool utf8);
    std::string_view source() const
    {
        return mapped_ ? std::string_view(mapped_.get(), mappedSize_) : std::string_view(source_);
    }
    std::string source_;
    std::unique_ptr<char, Unmap> mapped_; // the copy when it is a mapping, else source_
    size_t mappedSize_ = 0;
    bool utf8_;
    size_t decoded_ = 0; // bytes of source_ taken into window_
    std::string window_;  // UTF-8 decoded and not yet handed out, from at_
    size_t at_ = 0;
};

} // namespace text_pieces
