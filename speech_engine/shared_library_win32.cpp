// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared_library.h"

#include "entry_table.h"
#include "pe_imports.h"
#include "utf16_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using text_encoding::fromUtf8;
using text_encoding::modulePath;
using text_encoding::toUtf8;

// The system's text for an error, taken as UTF-16 whatever the system's
// code page. Its inserts are left alone by FormatMessageW; the only one the
// loader's texts have, %1, stands for the file, named here by its own name
// so that the sentence reads in any language.
std::string systemText(DWORD code, const std::wstring& file)
{
    std::wstring reason = text_encoding::systemMessage(code);
    const std::wstring name = file.substr(file.find_last_of(L"\\/:") + 1);
    for (size_t at = reason.find(L'%'); at != std::wstring::npos; at = reason.find(L'%', at)) {
        const size_t end = reason.find_first_not_of(L"0123456789", at + 1);
        const size_t digits = (end == std::wstring::npos ? reason.size() : end) - at - 1;
        if (digits == 0) {
            ++at;
            continue;
        }
        const std::wstring insert = reason.compare(at, 1 + digits, L"%1") == 0 ? name : std::wstring();
        reason.replace(at, 1 + digits, insert);
        at += insert.size();
    }
    return toUtf8(reason);
}

// The machine a PE file is built for, or 0 when it is no PE file.
uint16_t machineOf(const std::wstring& file)
{
    std::ifstream in(std::filesystem::path(file), std::ios::binary);
    char dos[0x40] = {};
    if (!in.read(dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return 0;
    uint32_t offset = 0;
    for (int i = 3; i >= 0; --i)
        offset = (offset << 8) | static_cast<unsigned char>(dos[0x3c + i]);
    char header[6] = {};
    if (!in.seekg(offset) || !in.read(header, sizeof header) || std::string(header, 4) != std::string("PE\0\0", 4))
        return 0;
    return static_cast<uint16_t>(static_cast<unsigned char>(header[4]) | static_cast<unsigned char>(header[5]) << 8);
}

#if defined(_M_X64) || defined(__x86_64__)
constexpr uint16_t ownMachine = IMAGE_FILE_MACHINE_AMD64;
#elif defined(_M_IX86) || defined(__i386__)
constexpr uint16_t ownMachine = IMAGE_FILE_MACHINE_I386;
#else
constexpr uint16_t ownMachine = 0;
#endif

// The folder of the running program, with a trailing backslash.
std::wstring programFolder()
{
    const std::wstring program = modulePath(nullptr);
    return program.substr(0, program.find_last_of(L'\\') + 1);
}

// Why a DLL that is there would not load: the commonest reason by far is a
// 32-bit library and a 64-bit tool, and the remedy is the other build. A
// library asked for by name is the one beside the program, where the
// search looks first.
std::string architectureHint(const std::wstring& file, bool byName)
{
    const uint16_t machine = machineOf(byName ? programFolder() + file : file);
    if (machine == IMAGE_FILE_MACHINE_I386 && ownMachine != machine)
        return " It is a 32-bit library and this program is 64-bit: use tarvw-check.exe or tarvw-probe.exe from "
               "the -win32 zip (tarvw-check-<version>-win32.zip), which are 32-bit.";
    if (machine == IMAGE_FILE_MACHINE_AMD64 && ownMachine != machine)
        return " It is a 64-bit library and this program is 32-bit: use tarvw-check.exe or tarvw-probe.exe from "
               "the -win64 zip (tarvw-check-<version>-win64.zip), which are 64-bit.";
    return {};
}

// Windows' system folder, with a trailing backslash.
std::wstring systemFolder()
{
    wchar_t folder[MAX_PATH] = L"";
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) + L"\\" : std::wstring();
}

std::wstring folderOf(const std::wstring& file) { return file.substr(0, file.find_last_of(L"\\/") + 1); }

bool isFile(const std::wstring& file)
{
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A DLL's imports, read from its file; empty when it cannot be read.
std::vector<std::string> importsOf(const std::wstring& file)
{
    // A DLL's import table may be anywhere in it: read it whole, up to a
    // size no speech library comes near.
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(std::filesystem::path(file), error);
    if (error || size > (256u << 20))
        return {};
    std::ifstream in(std::filesystem::path(file), std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    std::string problem;
    return peImports(bytes, problem).value_or(std::vector<std::string>{});
}

// The first DLL that file needs, directly or through another DLL it needs,
// that is in none of folders (the loader's search for it) and not loaded
// already, after the DLLs between: {"bar.dll", "foo.dll"} when file needs
// bar.dll, which needs foo.dll. Empty when every one is found, or when the
// files cannot be read.
std::vector<std::string> missingImport(const std::wstring& file, const std::vector<std::wstring>& folders,
                                       std::set<std::wstring>& seen, int depth)
{
    const std::wstring system = systemFolder();
    for (const std::string& name : importsOf(file)) {
        const std::wstring dll = fromUtf8(name);
        std::wstring lower = dll;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return towlower(c); });
        // API sets are names the loader maps, not files.
        if (lower.starts_with(L"api-ms-") || lower.starts_with(L"ext-ms-") || !seen.insert(lower).second ||
            GetModuleHandleW(dll.c_str()))
            continue;
        std::wstring found;
        for (const std::wstring& folder : folders)
            if (found.empty() && !folder.empty() && isFile(folder + dll))
                found = folder + dll;
        if (found.empty())
            return {name};
        // Windows' own DLLs need only Windows.
        if (depth < 4 && !system.empty() && found.compare(0, system.size(), system) != 0) {
            std::vector<std::string> deeper = missingImport(found, folders, seen, depth + 1);
            if (!deeper.empty()) {
                deeper.insert(deeper.begin(), name);
                return deeper;
            }
        }
    }
    return {};
}

// Why a library that is there cannot be loaded when the loader says a
// module is missing: names the DLL it needs that is not where the loader
// looks. Empty when none is found missing.
std::string missingDependency(const std::wstring& library, bool byName)
{
    // The loader's search for what a library needs, with the flags open()
    // passes: the library's own folder when it was named by path, this
    // program's folder, Windows' system folder. Not PATH, not the current
    // folder.
    std::vector<std::wstring> folders;
    if (!byName)
        folders.push_back(folderOf(library));
    folders.push_back(programFolder());
    folders.push_back(systemFolder());
    std::set<std::wstring> seen;
    const std::vector<std::string> chain = missingImport(library, folders, seen, 0);
    if (chain.empty())
        return {};
    std::string missing = chain.front();
    for (auto dll = std::next(chain.begin()); dll != chain.end(); ++dll)
        missing += ", which needs " + *dll;
    const std::string libraryName = toUtf8(library.substr(library.find_last_of(L"\\/") + 1));
    std::string where = byName ? "" : "beside it (" + toUtf8(folders[0]) + "), ";
    where += "in this program's folder (" + toUtf8(programFolder()) + ") and in Windows' system folder (" +
             toUtf8(systemFolder()) + ")";
    const std::string& dll = chain.back();
    return " " + libraryName + " is there, but it needs " + missing + ", which is missing: " + dll +
           " was looked for " + where + "; Windows looks neither in PATH nor in the current folder for it. Put " + dll +
           " beside " + libraryName + ".";
}

// A library that cannot be found: where it was looked for, and what to do.
std::string whereLooked(const std::wstring& file, bool byName)
{
    if (byName && isFile(programFolder() + file)) {
        if (std::string missing = missingDependency(programFolder() + file, true); !missing.empty())
            return missing;
        return " It is there, in this program's folder (" + toUtf8(programFolder()) +
               "): a DLL it needs in turn is missing (looked for in this program's folder and in Windows' system "
               "folders).";
    }
    if (byName) {
        const std::wstring folder = programFolder();
        return " Looked for in this program's folder (" + toUtf8(folder) +
               ") and in Windows' system folders, never in the current folder. Put " +
               toUtf8(file) +
               " beside the program, or name the file with --library PATH (the DLL itself, e.g. --library "
               "C:\\path\\to\\tarvw.dll). A 32-bit DLL needs the programs of the -win32 zip.";
    }
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return " There is no such file: --library PATH names the DLL file itself, with its folder.";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return " It is a folder: --library PATH names the DLL file itself, not its folder.";
    if (std::string missing = missingDependency(file, false); !missing.empty())
        return missing;
    return " The file is there: a DLL it needs in turn is missing (looked for beside it, in this program's folder "
           "and in Windows' system folders).";
}

} // namespace

bool SharedLibrary::open(const std::string& name)
{
    std::wstring file = fromUtf8(name);
    DWORD flags = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    const bool byName = file.find_first_of(L"\\/") == std::wstring::npos;
    if (!byName) {
        // A path is taken as it is, made whole: the loader wants a full path
        // with these flags and backslashes, and the library's own folder is
        // searched for the DLLs it needs in turn.
        const DWORD size = GetFullPathNameW(file.c_str(), 0, nullptr, nullptr);
        std::wstring full(size, L'\0');
        const DWORD length = size ? GetFullPathNameW(file.c_str(), size, full.data(), nullptr) : 0;
        if (length > 0 && length < size) {
            full.resize(length);
            file = full;
        }
        flags |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
    }
    // The default search leaves out the current directory, so that a DLL
    // planted beside the user's documents is never picked up. No box from
    // the system about a missing drive or file: the tool says what failed.
    // Never freed: see the class comment.
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    handle_ = LoadLibraryExW(file.c_str(), nullptr, flags);
    const DWORD code = GetLastError();
    SetThreadErrorMode(oldMode, nullptr);
    if (!handle_) {
        error_ = systemText(code, file);
        if (code == ERROR_BAD_EXE_FORMAT)
            error_ += architectureHint(file, byName);
        else if (code == ERROR_INVALID_PARAMETER)
            // The flags that keep the current folder out of the search are
            // what this Windows refuses; the tool does not load without them.
            error_ += " This Windows refused the safe search for DLLs (LoadLibraryExW with LOAD_LIBRARY_SEARCH_* "
                      "flags), which leaves out the current folder. Windows 7 and Server 2008 R2 need update "
                      "KB2533623 for it (Windows Update installs it); Windows 8 and later have it.";
        else if (code == ERROR_MOD_NOT_FOUND || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                 code == ERROR_ACCESS_DENIED)
            error_ += whereLooked(file, byName);
    }
    return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name)
{
    if (!handle_) {
        error_ = "library not loaded";
        return nullptr;
    }
    // GetProcAddress hands back a generic function pointer; the caller casts
    // it to the entry point's own type.
    void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
    if (!address) {
        const DWORD code = GetLastError();
        error_ = systemText(code, fromUtf8(path()));
    }
    return address;
}

void* SharedLibrary::entryPoint(const char* name, int stackBytes, std::string& foundAs)
{
    foundAs.clear();
    if (void* address = symbol(name)) {
        foundAs = name;
        return address;
    }
    const std::string plainError = error_;
    for (const std::string& decorated : tarvw::decoratedNames(name, stackBytes)) {
        if (void* address = symbol(decorated.c_str())) {
            foundAs = decorated;
            return address;
        }
    }
    const auto names = tarvw::decoratedNames(name, stackBytes);
    error_ = plainError + " (looked for " + name + ", " + names[0] + " and " + names[1] + ")";
    return nullptr;
}

std::string SharedLibrary::path() const
{
    if (!handle_)
        return {};
    const std::wstring file = modulePath(static_cast<HMODULE>(handle_));
    return toUtf8(file);
}
