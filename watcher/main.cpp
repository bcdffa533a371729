// SPDX-License-Identifier: GPL-3.0-or-later
// tarvw-check as a person starts it: a small program, with no toolkit and
// no speech library in it, that starts the window's program and outlives
// whatever a library does to that process (a crash on a thread of the
// library's or past the window's own handlers, an exit() mid-call, a signal
// it raises, signals it steals or blocks). It passes SIGTERM, SIGINT and
// SIGHUP (and any other signal meant to end the tool) on to the window,
// ends it for good if it is still there 2 s later, reads how it ended and
// whether a call into the library was under way from memory both map, says
// so when the window did not, shows the crash box, and ends as the window
// did: with its status, or by its signal. A program of its own rather than
// a fork of the window's: a fork of a process with the toolkit mapped cost
// the window a tenth of its start-up in copied page tables and pages.
#include "arguments.h"
#include "call_in_flight.h"
#include "crashes.h"
#include "exec_line_posix.h"
#include "window_page.h"

#include <linux/limits.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

WindowPage* page = nullptr;
std::string windowPath;

// Every signal whose default is to end a process and that a person or the
// system may send to end the tool. The closing ones are asked of the window
// as a close; the others (SIGQUIT, the faults and the unused ones) it ends
// by, after saying who sent them.
constexpr int quit[] = {SIGQUIT};
using crashes::closing;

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
    execv(windowPath.c_str(), arguments);
    _exit(127);
}

[[noreturn]] void endAsTheWindowDid(int number)
{
    // The window's process has left its core, if it was to; not this one too.
    prctl(PR_SET_DUMPABLE, 0);
    crashes::dieOf(number);
}

// Where the window's process was in the library when it ended. Only the
// window could tell on which thread.
struct Whereabouts {
    crashes::Place place = crashes::Place::outside;
    char call[512] = {};

    bool inCall() const { return place != crashes::Place::outside; }
    std::string text() const
    {
        char where[640];
        return std::string(where, crashes::appendPlace(where, sizeof where, 0, place, call));
    }
};

Whereabouts whereInLibrary()
{
    Whereabouts found;
    bool onThisThread = false;
    if (call_in_flight::describe(found.call, sizeof found.call, onThisThread) != 0)
        found.place = call_in_flight::loading() ? crashes::Place::loading : crashes::Place::duringCall;
    return found;
}

// The window ended and has not said why: say it for it.
[[noreturn]] void reportUnexplained(int status)
{
    const std::string library = page->library;
    const Whereabouts where = whereInLibrary();
    const bool inCall = where.inCall();
    if (WIFEXITED(status)) {
        const std::string line = inCall ? "The speech library " + library + " ended tarvw-check with exit status " +
                                              std::to_string(WEXITSTATUS(status)) + " " + where.text() +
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
            (inCall ? where.text() + " in the speech library " + library : "outside any call into the speech library") +
            ".");
        endAsTheWindowDid(number);
    }
    char line[4096];
    crashes::appendSignalEnd(line, sizeof line, 0, library.c_str(), number, where.place, where.call, false);
    say(line);
    showBox(line);
    endAsTheWindowDid(number);
}

// asked: the first close passed on to the window, closes: each one passed
// on, as a mask of signal numbers.
[[noreturn]] void finish(int status, int asked, unsigned long closes, bool killedForGood)
{
    if (WIFEXITED(status) && page->endedByTool.load())
        _exit(WEXITSTATUS(status));
    if (killedForGood && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        const Whereabouts where = whereInLibrary();
        say(std::string("the window did not end within 2 s of ") + crashes::shortName(asked) +
            (where.inCall() ? " (the speech library " + std::string(page->library) + " held it, " + where.text() + ")"
                            : " (the speech library " + std::string(page->library) + " may have taken the signal)") +
            "; ended it.");
        _exit(128 + asked);
    }
    if (WIFSIGNALED(status)) {
        const int number = WTERMSIG(status);
        if (page->reported.load() != 0) {
            if (page->reported.load() == 2)
                showBox(page->report);
            endAsTheWindowDid(number);
        }
        // A close it was asked for before it could take the signal as one,
        // or the second of two that came at once.
        if ((closes & (1UL << number)) != 0 && page->senderSignal.load() != number)
            endAsTheWindowDid(number);
        if (page->senderSignal.load() == number) {
            char line[512];
            crashes::appendSentBy(line, sizeof line, 0, number, page->sender.load(), page->senderName);
            say(line);
            endAsTheWindowDid(number);
        }
    }
    reportUnexplained(status);
}

[[noreturn]] void watch(pid_t window, const sigset_t& watched)
{
    sigset_t closingSet;
    sigemptyset(&closingSet);
    for (const int number : closing)
        sigaddset(&closingSet, number);
    int asked = 0;
    unsigned long closes = 0;
    long long deadline = 0;
    bool killedForGood = false;
    for (;;) {
        int status = 0;
        if (waitpid(window, &status, WNOHANG) == window)
            finish(status, asked, closes, killedForGood);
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
        if (close) {
            closes |= 1UL << number;
            // Others already waiting came at once with it (a session's end
            // sends SIGHUP and SIGTERM): one request, passed on once. Two
            // passed on one after the other could reach the window as far
            // apart as this process is kept from running, and look like a
            // person insisting.
            const timespec now{0, 0};
            for (int more = 0; (more = sigtimedwait(&closingSet, nullptr, &now)) > 0;)
                closes |= 1UL << more;
        } else {
            // Said by the window, which is the one that ends by it.
            char name[64] = {};
            const pid_t from = info.si_code <= 0 ? info.si_pid : 0;
            if (from > 0)
                commandName(from, name, sizeof name);
            std::memcpy(page->senderName, name, sizeof name);
            page->sender.store(from);
            page->senderSignal.store(number);
        }
        // From the terminal (Ctrl+C, a hang-up) the signal went to the
        // whole process group, the window with it: it needs no copy.
        if (info.si_code != SI_KERNEL)
            kill(window, number);
        if (asked == 0) {
            asked = number;
            deadline = nowMs() + graceMs;
        }
    }
}


// The window's program, beside this one as built and as installed.
std::string ownFolder(const char* argv0)
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string(argv0);
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

std::string findWindow(const char* argv0)
{
    return ownFolder(argv0) + "/" + windowProgram;
}

} // namespace

int main(int argc, char* argv[])
{
    // tarvw-check --probe is tarvw-probe, the program beside this one, under
    // this one's name: one probe, in a package of its own, and no window's
    // process or watcher between it and whoever started it.
    if (std::optional<std::vector<std::string>> probeArgs =
            probe::probeArguments(std::vector<std::string>(argv + 1, argv + argc))) {
        const std::string probePath = ownFolder(argv[0]) + "/tarvw-probe";
        probeArgs->insert(probeArgs->begin(), "tarvw-check");
        probe::ExecLine line(std::move(*probeArgs), {});
        execve(probePath.c_str(), line.argv(), line.envp());
        std::fprintf(stderr, "tarvw-check: cannot run the probe, %s: %s\n", probePath.c_str(), std::strerror(errno));
        // The library was never judged: no verdict's status.
        return 2;
    }
    // A reader of its stderr that has gone away must not end the watcher.
    signal(SIGPIPE, SIG_IGN);
    windowPath = findWindow(argv[0]);
    // Not close-on-exec: the window's program maps it from its first argument.
    const int memory = memfd_create("tarvw-check", 0);
    void* shared = MAP_FAILED;
    if (memory >= 0 && ftruncate(memory, static_cast<off_t>(sharedBytes())) == 0)
        shared = mmap(nullptr, sharedBytes(), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    std::vector<std::string> arguments(argv, argv + argc);
    if (shared == MAP_FAILED) {
        // Without the page, the window alone, as it was before there was a watcher.
        probe::ExecLine plain(std::move(arguments), {});
        execve(windowPath.c_str(), plain.argv(), plain.envp());
        std::fprintf(stderr, "tarvw-check: cannot start %s: %s\n", windowPath.c_str(), std::strerror(errno));
        return 1;
    }
    call_in_flight::share(shared);
    page = new (static_cast<char*>(shared) + windowPageOffset()) WindowPage;
    arguments.insert(arguments.begin() + 1, std::string(watchedOption) + std::to_string(memory));
    // Made before the fork: nothing may allocate between it and exec.
    probe::ExecLine line(std::move(arguments), {});

    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    for (const int number : closing)
        sigaddset(&watched, number);
    for (const int number : quit)
        sigaddset(&watched, number);
    for (const int number : crashes::faults)
        sigaddset(&watched, number);
    for (const int number : crashes::unused)
        sigaddset(&watched, number);
    // Blocked before the fork, so that none is lost or ends the watcher in
    // between; the window gets the mask this program was started with.
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &watched, &previous);
    const pid_t parent = getpid();
    // vfork: the window's process runs at once, on this processor, while
    // this one waits for its exec; after a fork it queued behind whatever
    // else the machine was running, a fifth of the start-up on a busy one.
    // Only system calls in the child until then.
    const pid_t window = vfork();
    if (window < 0) {
        std::fprintf(stderr, "tarvw-check: cannot start the window's process: %s\n", std::strerror(errno));
        return 1;
    }
    if (window == 0) {
        // Whatever ends the watcher, SIGKILL included, ends the window.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        execve(windowPath.c_str(), line.argv(), line.envp());
        page->startError.store(errno);
        _exit(127);
    }
    close(memory);
    if (const int error = page->startError.load(); error != 0) {
        int status = 0;
        waitpid(window, &status, 0);
        std::fprintf(stderr, "tarvw-check: cannot start %s: %s\n", windowPath.c_str(), std::strerror(error));
        return 1;
    }
    watch(window, watched);
}
