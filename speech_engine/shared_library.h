// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// A run-time loaded library: dlopen on POSIX, LoadLibraryExW on Windows.
//
// Once loaded, a library stays mapped for the life of the process. A speech
// library may keep threads of its own that still run its code after its
// Close returns; unmapping it under them would crash the tool on the way
// out, and a check tool must outlive whatever the library does.
class SharedLibrary {
public:
    SharedLibrary() = default;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads name (a bare file name goes through the system's own search, a
    // path is taken as it is). On failure returns false and error() holds
    // the loader's reason.
    bool open(const std::string& name);
    // The address of an exported symbol, or nullptr with error() set.
    void* symbol(const char* name);
    // The address of an entry point of tarvw.h by any name it is exported
    // under, and that name in foundAs. On Windows a 32-bit DLL built from
    // tarvw.h alone exports TARV_Open as _TARV_Open@4 or TARV_Open@4;
    // stackBytes is that number. Elsewhere only the name itself.
    void* entryPoint(const char* name, int stackBytes, std::string& foundAs);
    // The file the loader took, as an absolute path (UTF-8); empty when
    // nothing is loaded.
    std::string path() const;

    bool isOpen() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};
