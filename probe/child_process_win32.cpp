// SPDX-License-Identifier: GPL-3.0-or-later
#include "child_process.h"

#include "crashes.h"
#include "line_buffer.h"
#include "utf16_win32.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <vector>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace probe {

namespace {

using text_encoding::fromUtf8;
using text_encoding::toUtf8;
using Clock = std::chrono::steady_clock;

// A death the probe cannot see through a pipe: a process the library
// started may hold the same pipes open. So it also looks now and then.
constexpr auto reapInterval = std::chrono::milliseconds(20);
// The exit code the probe ends a child with, told apart from the library's own.
constexpr UINT endedByProbe = 0xdead;

std::string systemError(DWORD code) { return toUtf8(text_encoding::systemMessage(code)); }

// Whether a process's exit code is an exception's rather than one a program
// chose with ExitProcess: a known exception's code, or a system error status
// (0xC... without the customer bit). ExitProcess(0xFFFFFFFF), ExitProcess(-1)
// in C, is a plain exit.
bool isException(DWORD code)
{
    return crashes::exceptionMeaning(code) != nullptr || (code & 0xE0000000u) == 0xC0000000u;
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    ~Handle() { reset(); }
    void reset(HANDLE handle = nullptr)
    {
        if (handle_)
            CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }

private:
    HANDLE handle_ = nullptr;
};

// A pipe whose child's end is inherited and whose own end is not.
bool makePipe(Handle& read, Handle& write, bool childReads)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(read.out(), write.out(), &inherit, 0))
        return false;
    return SetHandleInformation((childReads ? write : read).get(), HANDLE_FLAG_INHERIT, 0) != FALSE;
}

std::wstring handleText(HANDLE handle) { return std::to_wstring(reinterpret_cast<uintptr_t>(handle)); }

// The rules by which the C runtime splits a command line back into words.
std::wstring quoted(const std::wstring& word)
{
    std::wstring result = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(2 * backslashes, L'\\');
    return result + L"\"";
}

// The child's environment: this one's, with the launch's variables set.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& set)
{
    std::wstring block;
    wchar_t* own = GetEnvironmentStringsW();
    for (const wchar_t* entry = own; entry && *entry; entry += wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        bool replaced = false;
        for (const auto& [name, value] : set)
            replaced = replaced || _wcsnicmp(entry, (fromUtf8(name) + L"=").c_str(), name.size() + 1) == 0;
        if (!replaced)
            block.append(text).push_back(L'\0');
    }
    FreeEnvironmentStringsW(own);
    for (const auto& [name, value] : set)
        block.append(fromUtf8(name + "=" + value)).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// What a reader thread hands over. Shared with the threads, which may
// outlive the child object while a process the library started holds a
// pipe open.
struct Incoming {
    std::mutex mutex;
    std::condition_variable arrived;
    std::string messages, output, trace;
    bool messagesOpen = true;
};

void readInto(HANDLE pipe, std::shared_ptr<Incoming> incoming, std::string Incoming::*into, bool messages)
{
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        const std::lock_guard lock(incoming->mutex);
        ((*incoming).*into).append(buffer, got);
        incoming->arrived.notify_all();
    }
    CloseHandle(pipe);
    if (messages) {
        const std::lock_guard lock(incoming->mutex);
        incoming->messagesOpen = false;
        incoming->arrived.notify_all();
    }
}

class Win32Child final : public ChildProcess {
public:
    bool start(const Launch& launch, std::string& error);
    ~Win32Child() override
    {
        if (process_.get() && !ended_)
            finish(std::chrono::milliseconds(0));
    }

    bool send(std::string_view line) override
    {
        std::string text(line);
        text += '\n';
        DWORD written = 0;
        return WriteFile(commands_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size();
    }

    Next next(std::string& line, Clock::time_point deadline) override;
    Ended finish(std::chrono::milliseconds bound) override;
    uint64_t id() const override { return processId_; }
    std::vector<std::string> windowsShown(std::chrono::milliseconds bound) override;

private:
    bool reap()
    {
        ended_ = ended_ || WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
        return ended_;
    }
    // Moves what the readers have into place; false once messages ended.
    bool take(std::unique_lock<std::mutex>& lock)
    {
        (void)lock;
        lines_.add(std::exchange(incoming_->messages, {}));
        if (!incoming_->output.empty())
            keepOutput(std::exchange(incoming_->output, {}));
        if (!incoming_->trace.empty() && onTrace)
            onTrace(std::exchange(incoming_->trace, {}));
        return incoming_->messagesOpen;
    }

    Handle process_, job_, commands_;
    uint64_t processId_ = 0;
    bool ended_ = false;
    std::shared_ptr<Incoming> incoming_ = std::make_shared<Incoming>();
    LineBuffer lines_;
};

bool Win32Child::start(const Launch& launch, std::string& error)
{
    Handle commandsRead, messagesRead, messagesWrite, outputRead, outputWrite, traceRead, traceWrite;
    if (!makePipe(commandsRead, commands_, true) || !makePipe(messagesRead, messagesWrite, false) ||
        !makePipe(outputRead, outputWrite, false) ||
        (launch.traceChannel && !makePipe(traceRead, traceWrite, false))) {
        error = "cannot make a pipe: " + systemError(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle null(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr));

    std::wstring commandLine = quoted(fromUtf8(launch.program)) + L" --probe-child " + handleText(commandsRead.get()) +
                               L" " + handleText(messagesWrite.get());
    if (launch.traceChannel)
        commandLine += L" " + handleText(traceWrite.get());

    // Only these handles go to the child, whatever else this process holds.
    std::vector<HANDLE> inherited{commandsRead.get(), messagesWrite.get(), outputWrite.get()};
    if (launch.traceChannel)
        inherited.push_back(traceWrite.get());
    if (null.get())
        inherited.push_back(null.get());
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        error = "cannot start the library's process: " + systemError(GetLastError());
        return false;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null.get();
    startup.StartupInfo.hStdOutput = outputWrite.get();
    startup.StartupInfo.hStdError = outputWrite.get();
    startup.lpAttributeList = list;

    // A job holds the child and whatever it starts, so that all of it ends
    // with the child, or with the probe if the probe is killed; and a crash
    // ends the child at once instead of waiting on Windows' crash dialog.
    job_ = Handle(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (job_.get())
        SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    // No console of its own either (DETACHED_PROCESS): one would be a
    // process of its own, conhost, counted as the library's.
    std::wstring environment = environmentBlock(launch.environment);
    PROCESS_INFORMATION started{};
    const BOOL made = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                     EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | DETACHED_PROCESS |
                                         CREATE_UNICODE_ENVIRONMENT,
                                     environment.data(), nullptr, &startup.StartupInfo, &started);
    const DWORD code = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (!made) {
        error = "cannot start the library's process: " + systemError(code);
        return false;
    }
    process_ = Handle(started.hProcess);
    processId_ = started.dwProcessId;
    if (job_.get())
        AssignProcessToJobObject(job_.get(), started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);

    // Each pipe read on a thread of its own, as Windows has no poll for
    // anonymous pipes.
    std::thread(readInto, std::exchange(*messagesRead.out(), nullptr), incoming_, &Incoming::messages, true).detach();
    std::thread(readInto, std::exchange(*outputRead.out(), nullptr), incoming_, &Incoming::output, false).detach();
    if (launch.traceChannel)
        std::thread(readInto, std::exchange(*traceRead.out(), nullptr), incoming_, &Incoming::trace, false).detach();
    return true;
}

ChildProcess::Next Win32Child::next(std::string& line, Clock::time_point deadline)
{
    std::unique_lock lock(incoming_->mutex);
    for (;;) {
        const bool open = take(lock);
        if (lines_.take(line))
            return Next::line;
        if (!open || reap()) {
            // What it wrote before it ended still counts: the readers get
            // the rest once its process is gone.
            lock.unlock();
            Sleep(10);
            lock.lock();
            take(lock);
            if (lines_.hasLine())
                continue;
            return Next::ended;
        }
        const auto now = Clock::now();
        if (now >= deadline)
            return Next::timeout;
        incoming_->arrived.wait_until(lock, std::min(deadline, now + reapInterval));
    }
}

// A window's text, as UTF-8.
std::string windowText(HWND window)
{
    wchar_t text[512] = L"";
    const int length = GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return length > 0 ? toUtf8(std::wstring(text, static_cast<size_t>(length))) : std::string();
}

struct WindowSearch {
    std::vector<DWORD> processes;
    std::vector<std::string> found;
};

// A message box says what it wants in a static control.
BOOL CALLBACK firstStaticText(HWND child, LPARAM into)
{
    wchar_t kind[16] = L"";
    GetClassNameW(child, kind, 16);
    auto& said = *reinterpret_cast<std::string*>(into);
    if (std::wstring(kind) == L"Static" && said.empty())
        said = windowText(child);
    return TRUE;
}

BOOL CALLBACK shownWindow(HWND window, LPARAM to)
{
    auto& search = *reinterpret_cast<WindowSearch*>(to);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (!IsWindowVisible(window) ||
        std::find(search.processes.begin(), search.processes.end(), process) == search.processes.end())
        return TRUE;
    std::string text;
    EnumChildWindows(window, firstStaticText, reinterpret_cast<LPARAM>(&text));
    std::string shown(1, '"');
    shown.append(windowText(window)).append(1, '"');
    if (!text.empty())
        shown.append(" saying \"").append(text).append(1, '"');
    search.found.push_back(shown);
    return search.found.size() < 4;
}

std::vector<std::string> Win32Child::windowsShown(std::chrono::milliseconds bound)
{
    // The child and whatever it started, which the job holds.
    WindowSearch search;
    search.processes.push_back(static_cast<DWORD>(processId_));
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[63];
    } inJob{};
    inJob.list.NumberOfAssignedProcesses = 64;
    if (job_.get() &&
        QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, &inJob, sizeof inJob, nullptr))
        for (DWORD i = 0; i < inJob.list.NumberOfProcessIdsInList && i < 64; ++i)
            if (inJob.list.ProcessIdList[i] != processId_)
                search.processes.push_back(static_cast<DWORD>(inJob.list.ProcessIdList[i]));
    // A message box is shown once its thread first waits for input: a
    // process that has begun to make one is given until then. One that
    // never made a window has no input to wait for, and is not waited on.
    const auto deadline = Clock::now() + bound;
    for (const DWORD id : search.processes) {
        const Handle opened(id == processId_ ? nullptr : OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, id));
        const HANDLE process = id == processId_ ? process_.get() : opened.get();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (process)
            WaitForInputIdle(process, static_cast<DWORD>(std::max<long long>(left, 0)));
    }
    EnumWindows(shownWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

ChildProcess::Ended Win32Child::finish(std::chrono::milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    std::string ignored;
    while (!reap() && Clock::now() < deadline) {
        if (next(ignored, std::min(deadline, Clock::now() + reapInterval)) == Next::ended)
            break;
    }
    const bool byProbe = !reap();
    if (byProbe)
        TerminateProcess(process_.get(), endedByProbe);
    WaitForSingleObject(process_.get(), INFINITE);
    ended_ = true;
    // Whatever it started and left behind goes with it.
    if (job_.get())
        TerminateJobObject(job_.get(), endedByProbe);
    {
        std::unique_lock lock(incoming_->mutex);
        take(lock);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    Ended ended;
    if (isException(code)) {
        ended.signal = static_cast<int>(code);
        ended.signalName = crashes::exceptionName(code);
    } else {
        ended.status = static_cast<int>(code);
    }
    return ended;
}

class Win32Channel final : public ChildChannel {
public:
    Win32Channel(HANDLE commands, HANDLE messages, HANDLE trace) : commands_(commands), messages_(messages)
    {
        // Not for processes the library starts.
        for (const HANDLE handle : {commands, messages, trace})
            if (handle)
                SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
        if (trace) {
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(trace), _O_BINARY | _O_WRONLY);
            trace_ = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        }
    }
    bool readLine(std::string& line) override
    {
        while (!lines_.take(line)) {
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(commands_, buffer, sizeof buffer, &got, nullptr) || got == 0)
                return false;
            lines_.add({buffer, got});
        }
        return true;
    }
    void write(const char* text, size_t size) override
    {
        while (size > 0) {
            DWORD done = 0;
            if (!WriteFile(messages_, text, static_cast<DWORD>(size), &done, nullptr) || done == 0)
                return;
            text += done;
            size -= done;
        }
    }
    std::FILE* trace() override { return trace_; }

private:
    HANDLE commands_;
    HANDLE messages_;
    std::FILE* trace_ = nullptr;
    LineBuffer lines_;
};

HANDLE handleFrom(const std::string& text)
{
    uintptr_t value = 0;
    const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
    return done.ec == std::errc() && done.ptr == text.data() + text.size() && value != 0
               ? reinterpret_cast<HANDLE>(value)
               : nullptr;
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const Launch& launch, std::string& error)
{
    auto child = std::make_unique<Win32Child>();
    if (!child->start(launch, error))
        return nullptr;
    return child;
}

std::string thisProgram() { return toUtf8(text_encoding::modulePath(nullptr)); }

std::unique_ptr<ChildChannel> ChildChannel::open(const std::vector<std::string>& arguments, std::string& error)
{
    const HANDLE commands = arguments.size() >= 2 ? handleFrom(arguments[0]) : nullptr;
    const HANDLE messages = arguments.size() >= 2 ? handleFrom(arguments[1]) : nullptr;
    const HANDLE trace = arguments.size() == 3 ? handleFrom(arguments[2]) : nullptr;
    if (!commands || !messages || arguments.size() > 3 || (arguments.size() == 3 && !trace)) {
        error = "--probe-child is for the probe's own use";
        return nullptr;
    }
    // No box from Windows about a crash or a missing drive: the probe says
    // what happened.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    return std::make_unique<Win32Channel>(commands, messages, trace);
}

} // namespace probe
