// SPDX-License-Identifier: GPL-3.0-or-later
#include "elf_check.h"

#include <elf.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The headers of one ELF class: where the program headers are, and how far
// each loadable segment reaches into the file.
template <class Header, class ProgramHeader>
std::string check(std::ifstream& file, uint64_t size)
{
    // The whole header of this class is read from offset 0; the caller has checked only e_ident,
    // so a file shorter than the header is reported here with its size.
    Header header{};
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header))
        return std::to_string(size) + " bytes, less than an ELF header";
    // A file with no loadable segments still needs the header just read.
    uint64_t need = sizeof header;
    // An entry shorter than the struct would make each read take bytes of the next entry; with no
    // entries its size does not matter.
    if (header.e_phnum != 0 && header.e_phentsize < sizeof(ProgramHeader))
        return "its program headers are " + std::to_string(header.e_phentsize) + " bytes each, too short";
    const uint64_t table = header.e_phoff;
    // Where the program header table ends: e_phoff 64 with 13 entries of 56 bytes gives 792, so a
    // 700-byte file is reported as "700 bytes, its program headers need 792".
    const uint64_t tableEnd = table + uint64_t{header.e_phnum} * header.e_phentsize;
    if (tableEnd > size)
        return std::to_string(size) + " bytes, its program headers need " + std::to_string(tableEnd);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ProgramHeader segment{};
        // Entries are stepped by the file's own e_phentsize, which may be larger than the struct;
        // only the struct's bytes are read.
        file.seekg(static_cast<std::streamoff>(table + uint64_t{i} * header.e_phentsize));
        if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment))
            return std::to_string(size) + " bytes, its program headers need " + std::to_string(tableEnd);
        // Only loadable segments with bytes in the file are mapped from it; a segment with
        // p_filesz 0 needs none of the file.
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0)
            continue;
        // A segment at offset 0x3000 with p_filesz 0x1000 reaches byte 16384.
        const uint64_t end = uint64_t{segment.p_offset} + segment.p_filesz;
        if (end < segment.p_offset) // wrapped: no file is that long
            return "segment " + std::to_string(i) + " reaches past any file";
        // need ends as the farthest byte the header or any loaded segment reaches.
        need = std::max(need, end);
    }
    if (need > size)
        return std::to_string(size) + " bytes, its segments need " + std::to_string(need);
    return {};
}

// e_ident and e_machine, which lie at the same place in both classes.
struct Identity {
    unsigned char ident[EI_NIDENT] = {};
    uint16_t type = 0;
    uint16_t machine = 0;
};

// True only when the file holds at least an Identity's bytes and starts with the ELF magic; e_type
// and e_machine are read at the same offsets for both classes.
bool readIdentity(const char* path, Identity& identity)
{
    std::ifstream file(path, std::ios::binary);
    return file.read(reinterpret_cast<char*>(&identity), sizeof identity) &&
           std::memcmp(identity.ident, ELFMAG, SELFMAG) == 0;
}

// Names for messages; a number not listed is shown as "machine number N".
std::string machineName(uint16_t machine)
{
    switch (machine) {
    case EM_386: return "x86 (i386)";
    case EM_X86_64: return "x86-64";
    case EM_ARM: return "ARM (32-bit)";
    case EM_AARCH64: return "ARM64 (aarch64)";
    case EM_RISCV: return "RISC-V";
    case EM_PPC: return "PowerPC (32-bit)";
    case EM_PPC64: return "POWER (ppc64)";
    case EM_S390: return "IBM Z (s390x)";
    case EM_MIPS: return "MIPS";
    case EM_SPARCV9: return "SPARC64";
    case EM_LOONGARCH: return "LoongArch";
    case EM_IA_64: return "Itanium (ia64)";
    case EM_ALPHA: return "Alpha";
    case EM_68K: return "m68k";
    default: return "machine number " + std::to_string(machine);
    }
}

} // namespace

std::string foreignElf(const std::string& path)
{
    // The program's own identity is read once; when it cannot be read, every call answers empty.
    static const std::optional<Identity> own = [] {
        Identity identity;
        return readIdentity("/proc/self/exe", identity) ? std::optional(identity) : std::nullopt;
    }();
    Identity identity;
    // Empty when the file is no ELF, differs in class or byte order (the loader names those), or
    // matches this machine.
    if (!own || !readIdentity(path.c_str(), identity) || identity.ident[EI_CLASS] != own->ident[EI_CLASS] ||
        identity.ident[EI_DATA] != own->ident[EI_DATA] || identity.machine == own->machine)
        return {};
    return "built for " + machineName(identity.machine) + ", not for this " + machineName(own->machine) + " machine";
}

std::string elfProblem(const std::string& path)
{
    // A cut-off file is reported as such before any machine check.
    if (std::string cut = truncatedElf(path); !cut.empty())
        return "truncated: " + cut;
    return foreignElf(path);
}

std::string truncatedElf(const std::string& path)
{
    // Opened at its end so that tellg gives the size; a file that cannot be opened gets an empty
    // answer and leaves the reason to the loader.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return {};
    const auto end = file.tellg();
    if (end < 0)
        return {};
    const auto size = static_cast<uint64_t>(end);
    unsigned char ident[EI_NIDENT] = {};
    file.seekg(0);
    // A file without the ELF magic is left to the loader.
    if (!file.read(reinterpret_cast<char*>(ident), sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return {};
    // Only the machine's own byte order can be mapped; the loader refuses
    // the other with a reason of its own.
    const unsigned char own = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != own)
        return {};
    // The class picks the header structs; any other class is left to the loader.
    if (ident[EI_CLASS] == ELFCLASS64)
        return check<Elf64_Ehdr, Elf64_Phdr>(file, size);
    if (ident[EI_CLASS] == ELFCLASS32)
        return check<Elf32_Ehdr, Elf32_Phdr>(file, size);
    return {};
}
