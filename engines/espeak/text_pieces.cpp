// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_pieces.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include <sys/mman.h>

namespace text_pieces {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordByte(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the end mark at utf8[i], or 0.
size_t endMark(std::string_view utf8, size_t i)
{
    const char c = utf8[i];
    if (c == '\n' || c == '\r' || c == '!' || c == '?')
        return 1;
    if (c == '.' || c == ',') {
        // Not inside a number (3.14, 1,000) or an address (example.com).
        const bool inside = i > 0 && i + 1 < utf8.size() &&
            (c == '.' ? isWordByte(utf8[i - 1]) && isWordByte(utf8[i + 1]) : isDigit(utf8[i - 1]) && isDigit(utf8[i + 1]));
        return inside ? 0 : 1;
    }
    for (const std::string_view mark : {"。", "、", "！", "？", "，", "．", "｡", "､"})
        if (utf8.substr(i).starts_with(mark))
            return mark.size();
    return 0;
}

} // namespace

std::string_view next(std::string_view utf8, size_t* at)
{
    const size_t start = *at;
    size_t i = start;
    size_t codePoints = 0;
    size_t lastSpace = std::string_view::npos;
    while (i < utf8.size()) {
        if (size_t mark = endMark(utf8, i)) {
            // A run of marks (！？, 。\n) stays with its piece.
            do
                i += mark;
            while (i < utf8.size() && (mark = endMark(utf8, i)) != 0);
            *at = i;
            return utf8.substr(start, i - start);
        }
        if (codePoints == maxPiece)
            break;
        if (utf8[i] == ' ')
            lastSpace = i + 1;
        ++i;
        while (i < utf8.size() && isContinuation(static_cast<unsigned char>(utf8[i])))
            ++i;
        ++codePoints;
    }
    if (i < utf8.size()) {
        // Too long without a mark: cut after a space in its second half, or
        // else not inside a run of digits or Latin letters if that can be
        // helped.
        if (lastSpace != std::string_view::npos && lastSpace > start + (i - start) / 2) {
            i = lastSpace;
        } else {
            size_t cut = i;
            while (cut > start + (i - start) / 2 && isWordByte(utf8[cut - 1]) && isWordByte(utf8[cut]))
                --cut;
            if (cut > start + (i - start) / 2)
                i = cut;
        }
    }
    *at = i;
    return utf8.substr(start, i - start);
}

Pieces::Pieces(std::string source, bool utf8)
    : source_(std::move(source))
    , utf8_(utf8)
{
}

Pieces Pieces::fromCp932(std::string bytes) { return Pieces(std::move(bytes), false); }

namespace {

constexpr size_t hugePageBytes = size_t{2} << 20;

size_t inHugePages(size_t size) { return (size + hugePageBytes - 1) / hugePageBytes * hugePageBytes; }

// length bytes aligned to a huge page, asked to be backed by huge pages:
// inside a mapping one huge page longer, the rest given back. Without huge
// pages (not granted, or switched off) it is 4 KiB pages, as malloc's.
char* mapHuge(size_t length)
{
    void* raw = ::mmap(nullptr, length + hugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (const size_t after = start + hugePageBytes - aligned; after > 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), after);
    char* const mapped = reinterpret_cast<char*>(aligned);
    ::madvise(mapped, length, MADV_HUGEPAGE);
    return mapped;
}

// Memory for the next large copy, touched already; the larger one is kept.
std::mutex spareLock;
char* spare = nullptr;
size_t spareBytes = 0;

// Keeps mapping as the spare if it is larger than the one there; lets go of
// the other.
void offerSpare(char* mapping, size_t bytes)
{
    {
        const std::lock_guard lock(spareLock);
        if (!spare || spareBytes < bytes) {
            std::swap(spare, mapping);
            std::swap(spareBytes, bytes);
        }
    }
    if (mapping)
        ::munmap(mapping, bytes);
}

} // namespace

Pieces Pieces::copyCp932(const char* bytes, size_t size)
{
    if (size < mappedFrom)
        return Pieces(std::string(bytes, size), false);
    size_t length = inHugePages(size);
    char* mapped = nullptr;
    {
        const std::lock_guard lock(spareLock);
        if (spare && spareBytes >= length) {
            mapped = std::exchange(spare, nullptr);
            length = std::exchange(spareBytes, 0);
        }
    }
    if (!mapped)
        mapped = mapHuge(length);
    if (!mapped)
        return Pieces(std::string(bytes, size), false);
    std::memcpy(mapped, bytes, size);
    Pieces pieces({}, false);
    pieces.mapped_ = std::unique_ptr<char, Unmap>(mapped, Unmap{length});
    pieces.mappedSize_ = size;
    return pieces;
}

size_t Pieces::heldBytesOfCopy(size_t size) { return size < mappedFrom ? heldBytes(size) : inHugePages(size); }

void Pieces::keepSpareCopy(size_t bytes)
{
    const size_t length = inHugePages(bytes);
    {
        const std::lock_guard lock(spareLock);
        if (spare && spareBytes >= length)
            return;
    }
    char* const mapped = mapHuge(length);
    if (!mapped)
        return;
    std::memset(mapped, 0, length);
    offerSpare(mapped, length);
}

Pieces Pieces::fromUtf8(std::string utf8) { return Pieces(std::move(utf8), true); }

std::string_view Pieces::next(code_page_932::Decoder& decoder)
{
    if (utf8_)
        return text_pieces::next(source(), &at_);
    const std::string_view bytes = source();
    // What has been handed out goes, once it is the larger part: the
    // window stays the size of a few pieces.
    if (at_ > 0 && at_ >= window_.size() / 2) {
        window_.erase(0, at_);
        at_ = 0;
    }
    // A few pieces' worth of text; more only while a piece needs it (a
    // long run of marks).
    size_t stretch = 4 * maxPiece * 2;
    for (;;) {
        size_t at = at_;
        const std::string_view piece = text_pieces::next(window_, &at);
        // A piece that reaches the end of what is decoded may go on in what
        // is not.
        if (at < window_.size() || decoded_ == bytes.size()) {
            at_ = at;
            return piece;
        }
        const size_t take = std::min(stretch, bytes.size() - decoded_);
        const bool last = decoded_ + take == bytes.size();
        // A byte that starts no character is left out: a reader has nothing
        // to say for it.
        decoded_ += decoder.decode(bytes.substr(decoded_, take), code_page_932::Invalid::skip,
                                   last, window_);
        stretch *= 2;
    }
}

void Unmap::operator()(char* mapping) const { offerSpare(mapping, bytes); }

size_t Pieces::heldBytes(size_t capacity)
{
    // A string's own buffer, past the room inside the object, with its NUL
    // and malloc's header.
    static const size_t inObject = std::string().capacity();
    constexpr size_t header = 16;
    return capacity > inObject ? capacity + 1 + header : 0;
}

size_t Pieces::heldBytes() const
{
    // A copy in a spare counts what it takes of it: the rest is held anyway.
    return (mapped_ ? inHugePages(mappedSize_) : 0) + heldBytes(source_.capacity()) + heldBytes(window_.capacity());
}

} // namespace text_pieces
