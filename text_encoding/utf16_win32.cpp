// SPDX-License-Identifier: GPL-3.0-or-later
#include "utf16_win32.h"

namespace text_encoding {

std::wstring fromUtf8(std::string_view utf8)
{
    // A zero length would make the sizing call fail, so empty input returns empty here.
    if (utf8.empty())
        return {};
    const int count = static_cast<int>(utf8.size());
    // The first call, given no buffer, returns how many UTF-16 units are needed. The second fills
    // a string of exactly that size.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), count, nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), count, wide.data(), size);
    return wide;
}

std::string toUtf8(std::wstring_view utf16)
{
    if (utf16.empty())
        return {};
    const int count = static_cast<int>(utf16.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), count, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), count, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::wstring modulePath(HMODULE module)
{
    // GetModuleFileNameW truncates a path that does not fit and returns the buffer's full size. A
    // length equal to the size therefore means retry with twice the room: 260, 520, 1040 units.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring systemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER has Windows allocate the text and store its address through
    // &text; LocalFree releases it. With no message known, text stays null and code 5 gives "error
    // 5".
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = text ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    LocalFree(text);
    // Trims the trailing CR, LF and spaces: "Access is denied.\r\n" ends at the full stop.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return message;
}

} // namespace text_encoding
