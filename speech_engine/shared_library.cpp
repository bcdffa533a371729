// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared_library.h"

#if defined(_WIN32)
#include <windows.h>

namespace {
std::string lastError()
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, GetLastError(), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason(text ? text : "unknown error", text ? length : 13);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
        reason.pop_back();
    return reason;
}
} // namespace

SharedLibrary::~SharedLibrary()
{
    if (handle_)
        FreeLibrary(static_cast<HMODULE>(handle_));
}

bool SharedLibrary::open(const std::string& name)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
    std::wstring wide(size > 0 ? size : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), size);
    // The default search without the current directory, so that a DLL planted
    // beside the user's documents is never picked up.
    handle_ = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!handle_)
        error_ = lastError();
    return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name)
{
    void* address = handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
    if (!address)
        error_ = handle_ ? lastError() : "library not loaded";
    return address;
}

#else
#include <dlfcn.h>

namespace {
std::string lastError()
{
    const char* reason = dlerror();
    return reason ? reason : "unknown error";
}
} // namespace

SharedLibrary::~SharedLibrary()
{
    if (handle_)
        dlclose(handle_);
}

bool SharedLibrary::open(const std::string& name)
{
    // RTLD_NOW: a library with unresolved imports fails here, not mid-call.
    // RTLD_LOCAL: its symbols stay out of the tool's own namespace.
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        error_ = lastError();
    return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name)
{
    if (!handle_) {
        error_ = "library not loaded";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address)
        error_ = lastError();
    return address;
}
#endif
