// SPDX-License-Identifier: GPL-3.0-or-later
#include "text.h"

bool writeTo(DWORD which, const std::wstring& text)
{
    const HANDLE handle = GetStdHandle(which);
    // GetStdHandle gives null where no handle was given and INVALID_HANDLE_VALUE on failure; both
    // return false, so callers show a box.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    const std::string bytes = toUtf8(text);
    DWORD written = 0;
    // Only WriteFile's result counts: a partial write still returns true.
    return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE;
}
