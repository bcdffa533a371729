// SPDX-License-Identifier: GPL-3.0-or-later
#include "watcher.h"

#include "call_in_flight.h"
#include "fatal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace watcher {

namespace {

using call_in_flight::append;
using call_in_flight::appendNumber;

// What the window leaves for the watcher, in memory both share. Plain
// lock-free atomics and bytes: the window writes it from signal handlers.
struct Page {
    std::atomic<int> endedByTool{0};
    std::atomic<int> toolStatus{0};
    // 1: the window said on stderr what ended it; 2: and wants the box.
    std::atomic<int> reported{0};
    std::atomic<int> senderSignal{0};
    std::atomic<pid_t> sender{0};
    char senderName[64] = {};
    char library[1024] = "libtarvw.so";
    char report[2048] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

Page ownPage;
Page* page = &ownPage;
pid_t watcherPid = 0;

// Every signal whose default is to end a process and that a person or the
// system may send to end the tool. The first three are asked of the window
// as a close; the others it ends by, after saying who sent them.
constexpr int closing[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int ending[] = {SIGQUIT, SIGSEGV, SIGBUS,   SIGILL,  SIGFPE,  SIGABRT, SIGTRAP, SIGSYS, SIGUSR1,
                          SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR, SIGSTKFLT};

long long nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void say(const std::string& line)
{
    const std::string text = "tarvw-check: " + line + "\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, text.data(), text.size());
}

// The box, in a process of its own that outlives the watcher, holding no
// descriptor of the tool's: whoever reads the tool's output or its trace
// is not kept waiting for it to be dismissed.
void showBox(const char* line)
{
    const pid_t box = fork();
    if (box != 0)
        return;
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing >= 0) {
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
    }
    close_range(3, ~0U, 0);
    // Its own session: a Ctrl+C meant for the tool does not take the box.
    setsid();
    std::string option = std::string("--") + crashReportOption;
    char program[] = "tarvw-check";
    std::string report = line;
    char* const arguments[] = {program, option.data(), report.data(), nullptr};
    execv("/proc/self/exe", arguments);
    _exit(127);
}

[[noreturn]] void dieOf(int number)
{
    // The window's process has left its core, if it was to; not this one too.
    prctl(PR_SET_DUMPABLE, 0);
    signal(number, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, number);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(number);
    _exit(128 + number);
}

bool isFault(int number)
{
    for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS})
        if (number == fault)
            return true;
    return false;
}

// Where the window's process was in the library when it ended.
std::string whereInLibrary(bool& inCall)
{
    char call[512];
    bool onThisThread = false;
    inCall = call_in_flight::describe(call, sizeof call, onThisThread) != 0;
    if (!inCall)
        return "outside any call into it";
    if (call_in_flight::loading())
        return "while being loaded (in code it runs as it loads)";
    return std::string("while ") + call + " was under way";
}

// The window ended and has not said why: say it for it.
[[noreturn]] void reportUnexplained(int status)
{
    const std::string library = page->library;
    bool inCall = false;
    const std::string where = whereInLibrary(inCall);
    if (WIFEXITED(status)) {
        const std::string line = inCall ? "The speech library " + library + " ended tarvw-check with exit status " +
                                              std::to_string(WEXITSTATUS(status)) + " " + where +
                                              ", without a word of why."
                                        : "tarvw-check's window ended with exit status " +
                                              std::to_string(WEXITSTATUS(status)) +
                                              " before the tool had finished, while no call into the speech library " +
                                              library + " was under way; a thread of the library's may have ended it.";
        say(line);
        showBox(line.c_str());
        // Whatever the library chose, the check did not end well.
        _exit(1);
    }
    const int number = WTERMSIG(status);
    if (number == SIGKILL) {
        say(std::string("tarvw-check's window was killed (SIGKILL) from outside, by a user or by the system "
                        "(out of memory?), ") +
            (inCall ? where + " in the speech library " + library : "outside any call into the speech library") + ".");
        dieOf(number);
    }
    std::string line = "The speech library " + library + (isFault(number) ? " crashed " : " ended tarvw-check ") +
                       where + ": " + signalName(number) + "";
    line += isFault(number) ? ", where the tool's own report could not run (on a thread of the library's, or with "
                              "the signal blocked or its handler changed)."
                            : ", which nothing of the tool's uses.";
    line += " tarvw-check ends by that signal.";
    say(line);
    showBox(line.c_str());
    dieOf(number);
}

[[noreturn]] void finish(int status, int asked, bool killedForGood)
{
    if (WIFEXITED(status) && page->endedByTool.load())
        _exit(WEXITSTATUS(status));
    if (killedForGood && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        bool inCall = false;
        const std::string where = whereInLibrary(inCall);
        say(std::string("the window did not end within 2 s of SIG") + sigabbrev_np(asked) +
            (inCall ? " (the speech library " + std::string(page->library) + " held it, " + where + ")"
                    : " (the speech library " + std::string(page->library) + " may have taken the signal)") +
            "; ended it.");
        _exit(128 + asked);
    }
    if (WIFSIGNALED(status)) {
        const int number = WTERMSIG(status);
        if (page->reported.load() != 0) {
            if (page->reported.load() == 2)
                showBox(page->report);
            dieOf(number);
        }
        // A close it was asked for before it could take the signal as one.
        if (asked != 0 && number == asked && page->senderSignal.load() != number)
            dieOf(number);
        if (page->senderSignal.load() == number) {
            const pid_t from = page->sender.load();
            say(std::string("tarvw-check ends by ") + signalName(number) + ", sent by " +
                (from > 0 ? "process " + std::to_string(from) + " (" + page->senderName + ")" : "another process") +
                "; not the speech library's doing.");
            dieOf(number);
        }
    }
    reportUnexplained(status);
}

[[noreturn]] void watch(pid_t window, const sigset_t& watched)
{
    int asked = 0;
    long long deadline = 0;
    bool killedForGood = false;
    for (;;) {
        int status = 0;
        if (waitpid(window, &status, WNOHANG) == window)
            finish(status, asked, killedForGood);
        timespec wait{3600, 0};
        if (asked != 0 && !killedForGood) {
            const long long left = deadline - nowMs();
            if (left <= 0) {
                kill(window, SIGKILL);
                killedForGood = true;
                continue;
            }
            wait = {static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
        }
        siginfo_t info{};
        const int number = sigtimedwait(&watched, &info, &wait);
        if (number <= 0 || number == SIGCHLD)
            continue;
        bool close = false;
        for (const int c : closing)
            close = close || number == c;
        if (!close) {
            // Said by the window, which is the one that ends by it.
            char name[64] = {};
            const pid_t from = info.si_code <= 0 ? info.si_pid : 0;
            if (from > 0)
                commandName(from, name, sizeof name);
            std::memcpy(page->senderName, name, sizeof name);
            page->sender.store(from);
            page->senderSignal.store(number);
        }
        kill(window, number);
        if (asked == 0) {
            asked = number;
            deadline = nowMs() + graceMs;
        }
    }
}

} // namespace

bool start()
{
    const size_t stateBytes = (call_in_flight::sharedSize() + 63) / 64 * 64;
    void* memory = mmap(nullptr, stateBytes + sizeof(Page), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    call_in_flight::share(memory);
    page = new (static_cast<char*>(memory) + stateBytes) Page;

    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    for (const int number : closing)
        sigaddset(&watched, number);
    for (const int number : ending)
        sigaddset(&watched, number);
    // Blocked before the fork, so that none is lost or ends the watcher in
    // between; the window gets the mask it had.
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &watched, &previous);
    const pid_t parent = getpid();
    const pid_t window = fork();
    if (window < 0) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    if (window == 0) {
        // Whatever ends the watcher, SIGKILL included, ends the window.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        watcherPid = parent;
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        return true;
    }
    watch(window, watched);
}

void windowEnds(int status)
{
    page->toolStatus.store(status);
    page->endedByTool.store(1);
}

void setLibrary(const char* path) { append(page->library, sizeof page->library, 0, path); }

const char* library() { return page->library; }

void reported(const char* line, bool box)
{
    append(page->report, sizeof page->report, 0, line);
    page->reported.store(box ? 2 : 1);
}

pid_t senderOf(int number, char* name, size_t size)
{
    if (page->senderSignal.load() != number)
        return 0;
    append(name, size, 0, page->senderName);
    return page->sender.load();
}

pid_t pid() { return watcherPid; }

const char* signalName(int number)
{
    switch (number) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error: memory that is not there, such as a file cut short)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error, such as a division by zero)";
    case SIGABRT: return "SIGABRT (aborted)";
    case SIGTRAP: return "SIGTRAP (trap)";
    case SIGSYS: return "SIGSYS (bad system call)";
    case SIGALRM: return "SIGALRM (a timer's alarm)";
    case SIGUSR1: return "SIGUSR1 (a signal of a program's own choosing)";
    case SIGUSR2: return "SIGUSR2 (a signal of a program's own choosing)";
    case SIGXFSZ: return "SIGXFSZ (a file grew past the size limit)";
    case SIGXCPU: return "SIGXCPU (the processor time limit was reached)";
    case SIGVTALRM: return "SIGVTALRM (a timer's alarm)";
    case SIGPROF: return "SIGPROF (a profiling timer's alarm)";
    case SIGIO: return "SIGIO (input or output is possible)";
    case SIGPWR: return "SIGPWR (power failure)";
    case SIGSTKFLT: return "SIGSTKFLT (stack fault)";
    case SIGQUIT: return "SIGQUIT (quit)";
    default: return "a signal that ends a process";
    }
}

void commandName(pid_t from, char* name, size_t size)
{
    if (size == 0)
        return;
    name[0] = '\0';
    char path[64];
    size_t at = append(path, sizeof path, 0, "/proc/");
    at = appendNumber(path, sizeof path, at, from);
    append(path, sizeof path, at, "/comm");
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return;
    const ssize_t got = read(file, name, size - 1);
    close(file);
    size_t length = got > 0 ? static_cast<size_t>(got) : 0;
    while (length > 0 && name[length - 1] == '\n')
        --length;
    name[length] = '\0';
}

} // namespace watcher
