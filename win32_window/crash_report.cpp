// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash_report.h"

#include "call_in_flight.h"
#include "crashes.h"
#include "layout.h"

#include <windows.h>

#include <shellapi.h>

#include <cstring>

namespace {

constexpr wchar_t option[] = L"--crash-report";

char library[1024] = "the library";
wchar_t program[MAX_PATH] = L"";
char report[2048];
DWORD exceptionCode = 0;

// Builds the report, writes it to stderr and starts the box's process. On
// a thread of its own: after a stack overflow the crashed thread has almost
// no stack left for this.
DWORD WINAPI reportCrash(void*)
{
    char call[512];
    bool sameThread = false;
    const size_t described = call_in_flight::describe(call, sizeof call, sameThread);
    // The thread that crashed is not told apart here: the call under way
    // is named whichever thread it was.
    const size_t at = crashes::appendExceptionEnd(report, sizeof report, 0, library, exceptionCode,
                                                  described != 0 ? crashes::Place::inCall
                                                                 : crashes::Place::outsideOnOwnThread,
                                                  call);
    DWORD written = 0;
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    WriteFile(err, "tarvw-check: ", 13, &written, nullptr);
    WriteFile(err, report, static_cast<DWORD>(at), &written, nullptr);
    WriteFile(err, "\n", 1, &written, nullptr);

    static wchar_t commandLine[4096];
    static wchar_t wideReport[2048];
    const int units = MultiByteToWideChar(CP_UTF8, 0, report, -1, wideReport, 2048);
    if (units <= 0)
        wideReport[0] = L'\0';
    // The report holds no quotes: a Windows path cannot.
    commandLine[0] = L'\0';
    lstrcatW(commandLine, L"\"");
    lstrcatW(commandLine, program);
    lstrcatW(commandLine, L"\" ");
    lstrcatW(commandLine, option);
    lstrcatW(commandLine, L" \"");
    lstrcatW(commandLine, wideReport);
    lstrcatW(commandLine, L"\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    return 0;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception)
{
    exceptionCode = exception->ExceptionRecord->ExceptionCode;
    if (HANDLE helper = CreateThread(nullptr, 256 * 1024, reportCrash, nullptr, 0, nullptr)) {
        WaitForSingleObject(helper, 10000);
        CloseHandle(helper);
    } else {
        reportCrash(nullptr);
    }
    // Not ExitProcess: that would run the crashed library's own clean-up.
    TerminateProcess(GetCurrentProcess(), 1);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void installCrashReport()
{
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // Room for the filter on a thread whose stack has overflowed.
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onUnhandledException);
}

void setCrashReportLibrary(const std::string& path)
{
    const size_t size = path.size() < sizeof library - 1 ? path.size() : sizeof library - 1;
    std::memcpy(library, path.data(), size);
    library[size] = '\0';
}

std::optional<std::wstring> crashReportToShow()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::optional<std::wstring> shown;
    if (arguments && count == 3 && std::wstring(arguments[1]) == option)
        shown = arguments[2];
    LocalFree(arguments);
    return shown;
}

namespace {
// The box's words are ASCII.
std::wstring widened(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }
} // namespace

int showCrashReport(const std::wstring& text)
{
    const std::u16string_view title = layout::caption;
    const std::wstring caption(title.begin(), title.end());
    const std::wstring shown = widened(crashes::boxHeading) + L"\n\n" + text + L"\n\n" +
                               widened(crashes::boxLastCall) + L".";
    MessageBoxW(nullptr, shown.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return 0;
}
