// SPDX-License-Identifier: GPL-3.0-or-later
#include "pe_imports.h"

#include <cstdint>

namespace {

// Every read goes through has() first; offsets are 64-bit so that sums of the file's 32-bit fields
// cannot wrap.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // Checking at first lets size be compared with the room left, so at + size is never computed:
    // with 100 bytes, has(96, 4) holds and has(97, 4) does not.
    bool has(uint64_t at, uint64_t size) const { return at <= bytes_.size() && size <= bytes_.size() - at; }
    // Little-endian; the caller has checked has(at, N).
    uint32_t number(uint64_t at, int size) const
    {
        uint32_t value = 0;
        // Bytes are taken from the highest down, each shifted in below the last: 0x34 0x12 with
        // size 2 give 0x1234; size is at most 4.
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(bytes_[static_cast<size_t>(at) + static_cast<size_t>(i)]);
        return value;
    }
    // A NUL-terminated name of at most limit bytes, or nullopt.
    std::optional<std::string> name(uint64_t at, size_t limit) const
    {
        if (at >= bytes_.size())
            return std::nullopt;
        // A window of limit + 1 bytes lets a name of exactly limit bytes still find its NUL; a
        // name with no NUL in the window, or an empty one, is refused.
        const std::string_view rest = bytes_.substr(static_cast<size_t>(at), limit + 1);
        const size_t end = rest.find('\0');
        if (end == std::string_view::npos || end == 0)
            return std::nullopt;
        return std::string(rest.substr(0, end));
    }

private:
    std::string_view bytes_;
};

// The fields used from each 40-byte section header: VirtualAddress at 12, VirtualSize at 8,
// SizeOfRawData at 16, PointerToRawData at 20.
struct Section {
    uint32_t address, virtualSize, rawSize, rawOffset;
};

} // namespace

std::optional<std::vector<std::string>> peImports(std::string_view file, std::string& problem)
{
    const Reader in(file);
    // The 0x40-byte MZ header holds the PE header's offset in its last four bytes, at 0x3c.
    if (!in.has(0, 0x40) || file.substr(0, 2) != "MZ") {
        problem = "not a Windows program or DLL (no MZ header)";
        return std::nullopt;
    }
    const uint64_t pe = in.number(0x3c, 4);
    // 24 bytes: the signature and the 20-byte file header, whose section count is at pe + 6 and
    // optional header size at pe + 20.
    if (!in.has(pe, 24) || file.substr(static_cast<size_t>(pe), 4) != std::string_view("PE\0\0", 4)) {
        problem = "not a Windows program or DLL (no PE header)";
        return std::nullopt;
    }
    const uint32_t sectionCount = in.number(pe + 6, 2);
    const uint32_t optionalSize = in.number(pe + 20, 2);
    const uint64_t optional = pe + 24;
    // Fewer than 2 bytes cannot hold the magic read next.
    if (!in.has(optional, optionalSize) || optionalSize < 2) {
        problem = "its headers are cut short";
        return std::nullopt;
    }
    const uint32_t magic = in.number(optional, 2);
    // PE32 and PE32+ differ here only in where the data directories start.
    const uint64_t countAt = magic == 0x20b ? 108 : magic == 0x10b ? 92 : 0;
    if (countAt == 0) {
        problem = "its optional header is of no known kind";
        return std::nullopt;
    }
    if (optionalSize < countAt + 4) {
        problem = "its headers are cut short";
        return std::nullopt;
    }
    const uint32_t directories = in.number(optional + countAt, 4);
    // Each directory is 8 bytes; the import directory is the second, so a PE32+ file needs 108 + 4
    // + 16 = 128 bytes of optional header for it.
    const uint64_t importDirectory = optional + countAt + 4 + 8; // the second directory
    if (directories < 2 || countAt + 4 + 16 > optionalSize)
        return std::vector<std::string>{}; // no import directory: it imports nothing
    const uint32_t importAddress = in.number(importDirectory, 4);
    if (importAddress == 0)
        return std::vector<std::string>{};

    std::vector<Section> sections;
    const uint64_t table = optional + optionalSize;
    // The section table follows the optional header, 40 bytes an entry; the count is 16-bit, so
    // the product cannot overflow.
    if (!in.has(table, uint64_t{sectionCount} * 40)) {
        problem = "its section table is cut short";
        return std::nullopt;
    }
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint64_t at = table + uint64_t{i} * 40;
        sections.push_back({in.number(at + 12, 4), in.number(at + 8, 4), in.number(at + 16, 4), in.number(at + 20, 4)});
    }
    // Where in the file an address of the loaded image is, if anywhere.
    const auto offsetOf = [&](uint64_t address) -> std::optional<uint64_t> {
        // The first section whose raw bytes cover the address wins: address 0x2150 in a section at
        // 0x2000 with raw offset 0x400 is at 0x550 in the file.
        for (const Section& section : sections) {
            if (address >= section.address && address - section.address < section.rawSize &&
                in.has(uint64_t{section.rawOffset} + (address - section.address), 1))
                return uint64_t{section.rawOffset} + (address - section.address);
        }
        return std::nullopt;
    };

    std::vector<std::string> names;
    // A descriptor of zeros ends the table; a bound keeps a forged one from
    // running on through the whole file.
    for (uint64_t i = 0; i < 4096; ++i) {
        // Each 20-byte descriptor is mapped on its own, so the table may not run past its
        // section's raw bytes.
        const auto at = offsetOf(uint64_t{importAddress} + i * 20);
        if (!at || !in.has(*at, 20)) {
            problem = "its import table points outside the file";
            return std::nullopt;
        }
        bool empty = true;
        // Only a descriptor whose five words are all zero ends the table.
        for (int word = 0; word < 5; ++word)
            empty = empty && in.number(*at + 4 * static_cast<uint64_t>(word), 4) == 0;
        if (empty)
            return names;
        // The DLL name's address is the descriptor's fourth word, at 12.
        const auto nameAt = offsetOf(in.number(*at + 12, 4));
        const auto name = nameAt ? in.name(*nameAt, 255) : std::nullopt;
        if (!name) {
            problem = "an imported DLL's name points outside the file";
            return std::nullopt;
        }
        // Names are kept in the table's order, duplicates included.
        names.push_back(*name);
    }
    // 4096 descriptors passed without an empty one.
    problem = "its import table does not end";
    return std::nullopt;
}
