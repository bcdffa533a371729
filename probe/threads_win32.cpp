// SPDX-License-Identifier: GPL-3.0-or-later
#include "threads.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>

std::vector<uint64_t> processThreads()
{
    std::vector<uint64_t> ids;
    // The snapshot holds every thread in the system, since the process id argument is ignored for
    // threads, so each entry's owner is checked against this process below.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self)
            ids.push_back(entry.th32ThreadID);
    CloseHandle(snapshot);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<uint64_t> childProcesses()
{
    std::vector<uint64_t> ids;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    // dwSize must be set before the first call; the W forms carry names in UTF-16, though only the
    // ids are read here.
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    // Entries whose parent id is this process's are kept; the snapshot holds only processes alive
    // when it was taken.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == self)
            ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    std::sort(ids.begin(), ids.end());
    return ids;
}
