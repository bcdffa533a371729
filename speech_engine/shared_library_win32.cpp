// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared_library.h"

#include <windows.h>

#include <string>

namespace {
std::string toUtf8(const wchar_t* text, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// The system's text for the last error, taken as UTF-16 whatever the
// system's code page, without inserts (a "%1" would be left as it stands).
std::string lastError()
{
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = text ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
        reason.pop_back();
    // Windows' texts for a bad module keep an insert for the file's name.
    for (auto at = reason.find(L"%1"); at != std::wstring::npos; at = reason.find(L"%1"))
        reason.replace(at, 2, L"the library");
    return toUtf8(reason.data(), static_cast<int>(reason.size()));
}
} // namespace

bool SharedLibrary::open(const std::string& name)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
    std::wstring wide(size > 0 ? size : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), size);
    // The default search without the current directory, so that a DLL planted
    // beside the user's documents is never picked up. Never freed: see the
    // class comment.
    handle_ = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!handle_)
        error_ = lastError();
    return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name)
{
    void* address =
        handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
    if (!address)
        error_ = handle_ ? lastError() : "library not loaded";
    return address;
}

std::string SharedLibrary::path() const
{
    if (!handle_)
        return {};
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(static_cast<HMODULE>(handle_), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return toUtf8(buffer.data(), static_cast<int>(length));
        buffer.resize(buffer.size() * 2);
    }
}
