// SPDX-License-Identifier: GPL-3.0-or-later
#include "channel_protocol.h"
#include "child_process.h"

#include "crashes.h"
#include "exec_line_posix.h"
#include "line_buffer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

namespace probe {

namespace {

using Clock = std::chrono::steady_clock;

// The child's channels sit at these numbers, above stdin, stdout and stderr,
// which the library may close or reopen as it likes.
constexpr int childCommands = 3;
constexpr int childMessages = 4;
constexpr int childTrace = 5;

// A death the probe cannot see through a pipe: a process the child forked
// holds the same pipes open. So it also looks now and then.
constexpr auto reapInterval = std::chrono::milliseconds(20);
// A process that ends closes its channel a moment before it can be reaped.
constexpr auto closingGrace = std::chrono::milliseconds(300);
constexpr auto endingBound = std::chrono::milliseconds(1000);
// A process on its way out, once its channel closed: bounded, since it ends.
constexpr auto exitingBound = std::chrono::milliseconds(3000);

std::string newTag()
{
    unsigned char bytes[8] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t done = getrandom(bytes + got, sizeof bytes - got, 0);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            break;
        got += static_cast<size_t>(done);
    }
    if (got < sizeof bytes) { // no entropy to be had: the time and pid still differ per run
        const auto mixed = static_cast<uint64_t>(Clock::now().time_since_epoch().count()) ^
                           (static_cast<uint64_t>(getpid()) << 32);
        std::memcpy(bytes, &mixed, sizeof bytes);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string tag = "t";
    for (const unsigned char byte : bytes) {
        tag += digits[byte >> 4];
        tag += digits[byte & 15];
    }
    return tag;
}

struct ProcessState {
    pid_t parent = 0;
    char state = '?';
};

// Every process the system shows, with its parent and state.
std::map<pid_t, ProcessState> allProcesses()
{
    std::map<pid_t, ProcessState> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        const auto parsed = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parsed.ec != std::errc() || parsed.ptr != name.data() + name.size())
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // The name in parentheses may hold anything, spaces and ")" too.
        const size_t close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size())
            continue;
        ProcessState process;
        process.state = text[close + 2];
        const char* from = text.data() + close + 4;
        std::from_chars(from, text.data() + text.size(), process.parent);
        found.emplace(pid, process);
    }
    return found;
}

std::set<pid_t> ownChildren()
{
    std::set<pid_t> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(entry.path() / "children");
        for (pid_t id = 0; children >> id;)
            ids.insert(id);
    }
    return ids;
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

bool makePipe(Fd& read, Fd& write)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
}

class PosixChild final : public ChildProcess {
public:
    bool start(const Launch& launch, std::string& error);
    ~PosixChild() override
    {
        if (pid_ > 0 && !ended_)
            finish(std::chrono::milliseconds(0));
    }

    bool send(std::string_view line) override
    {
        std::string text(line);
        text += '\n';
        for (size_t at = 0; at < text.size();) {
            const ssize_t done = ::write(commands_.get(), text.data() + at, text.size() - at);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return false;
            at += static_cast<size_t>(done);
        }
        return true;
    }

    Next next(std::string& line, Clock::time_point deadline) override;
    Ended finish(std::chrono::milliseconds bound) override;
    uint64_t id() const override { return static_cast<uint64_t>(libraryProcess()); }
    std::optional<std::vector<uint64_t>> descendants() override;
    bool isolated() const override { return isolated_; }

private:
    bool reap(bool block);
    // The process the library runs in: the child, or the one it started in
    // the namespace.
    pid_t libraryProcess() const;
    // Whether the library's process has ended (a zombie, or no more).
    bool libraryGone() const;
    // Reads what is there on each open channel; false once messages ended.
    void drain(short messagesEvents, short outputEvents, short traceEvents);

    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    Fd commands_, messages_, output_, trace_;
    LineBuffer lines_; // message bytes not yet a whole line
    bool messagesOpen_ = true;
    bool closed_ = false; // the channel ended while the process lived on
    std::string tag_;
    std::set<pid_t> probeChildren_; // the probe's own helpers, there before the child
    // In a PID namespace of its own the child is the namespace's first
    // process, and the library runs in its one child; how that one ended
    // comes back on statusRead_.
    bool isolated_ = false;
    Fd statusRead_;
    mutable pid_t library_ = 0;
};

bool PosixChild::libraryGone() const
{
    std::ifstream stat("/proc/" + std::to_string(libraryProcess()) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return false;
    if (text[close + 2] == 'Z' || text[close + 2] == 'X')
        return true;
    // Still tearing down (a large process's memory takes a while on a busy
    // machine), its channel already closed: the kernel's PF_EXITING, in
    // the ninth field.
    std::istringstream fields(text.substr(close + 2));
    std::string skipped;
    for (int field = 3; field < 9 && fields >> skipped;)
        ++field;
    unsigned long flags = 0;
    constexpr unsigned long exiting = 0x4;
    return fields >> flags && (flags & exiting) != 0;
}

// The child's child whose number in the namespace is 2: the first it started.
pid_t PosixChild::libraryProcess() const
{
    if (!isolated_)
        return pid_;
    if (library_ > 0)
        return library_;
    const std::string task = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
    std::ifstream children(task);
    for (pid_t id = 0; children >> id;) {
        std::ifstream status("/proc/" + std::to_string(id) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (!line.starts_with("NSpid:"))
                continue;
            if (line.ends_with("\t2") || line.ends_with(" 2"))
                library_ = id;
            break;
        }
        if (library_ > 0)
            break;
    }
    return library_ > 0 ? library_ : pid_;
}

bool PosixChild::start(const Launch& launch, std::string& error)
{
    Fd commandsRead, messagesWrite, outputWrite, traceWrite, null;
    if (!makePipe(commandsRead, commands_) || !makePipe(messages_, messagesWrite) ||
        !makePipe(output_, outputWrite) || (launch.traceChannel && !makePipe(trace_, traceWrite))) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    null.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    tag_ = newTag();
    // Whatever the library starts stays the probe's descendant, also a
    // daemon that left its session: it can be seen, and ended.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    probeChildren_ = ownChildren();

    // Everything the child needs is made before fork: between fork and exec
    // only async-signal-safe calls, as another thread may hold malloc's lock.
    std::vector<std::string> arguments{launch.program, "--probe-child", std::to_string(childCommands),
                                       std::to_string(childMessages)};
    if (launch.traceChannel)
        arguments.push_back(std::to_string(childTrace));
    std::vector<std::pair<std::string, std::string>> environment = launch.environment;
    environment.emplace_back(protocol::tagVariable, tag_);
    ExecLine line(std::move(arguments), environment);
    // Above any number dup2 will write to, so that no source is overwritten.
    const std::array<int, 5> sources{
        fcntl(commandsRead.get(), F_DUPFD_CLOEXEC, 16), fcntl(messagesWrite.get(), F_DUPFD_CLOEXEC, 16),
        launch.traceChannel ? fcntl(traceWrite.get(), F_DUPFD_CLOEXEC, 16) : -1,
        fcntl(outputWrite.get(), F_DUPFD_CLOEXEC, 16), null.get() >= 0 ? fcntl(null.get(), F_DUPFD_CLOEXEC, 16) : -1};
    const pid_t parent = getpid();
    // The library cannot signal what it cannot see: in a PID namespace of
    // its own, kill(getppid(), ...), kill(0, ...) and kill(-1, ...) reach
    // the namespace and no further. A user namespace comes with it, so that
    // no privilege is needed; the user keeps its number, so that the sound
    // server still takes the library as its own.
    Fd statusWrite;
    const std::string uidMap = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1\n";
    const std::string gidMap = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1\n";
    isolated_ = launch.isolate && makePipe(statusRead_, statusWrite);
    if (isolated_) {
        // clone as fork does it, with a stack of the child's own copy.
        pid_ = static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWPID | SIGCHLD, nullptr, nullptr,
                                          nullptr, nullptr));
        if (pid_ < 0) {
            isolated_ = false;
            statusRead_.reset();
            statusWrite.reset();
        }
    }
    if (!isolated_)
        pid_ = fork();
    if (pid_ < 0) {
        error = std::string("cannot start the library's process: ") + std::strerror(errno);
        for (const int fd : sources)
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    if (pid_ == 0) {
        // A group of its own, so that whatever it starts can be ended with it;
        // and it dies with the probe, so no library outlives a killed probe.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Seen from a namespace, the parent is always 0: whether the probe
        // lives on shows when its commands' channel ends.
        if (!isolated_ && getppid() != parent)
            _exit(127);
        if (isolated_) {
            // Only open, write and close here: no allocation after fork.
            const auto writeFile = [](const char* path, const char* text, size_t size) {
                const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
                const bool done = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
                if (fd >= 0)
                    ::close(fd);
                return done;
            };
            static constexpr char deny[] = "deny";
            (void)writeFile("/proc/self/setgroups", deny, sizeof deny - 1);
            if (!writeFile("/proc/self/uid_map", uidMap.data(), uidMap.size()) ||
                !writeFile("/proc/self/gid_map", gidMap.data(), gidMap.size()))
                _exit(127);
            const pid_t library = fork();
            if (library > 0) {
                // The namespace's first process: it reaps what is orphaned in
                // it, and hands on how the library's process ended. Nothing of
                // the probe's is kept open here, so that each channel ends
                // with the library's process.
                if (sources[4] >= 0)
                    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                        dup2(sources[4], fd);
                dup2(statusWrite.get(), 3);
                close_range(4, ~0U, 0);
                for (;;) {
                    int status = 0;
                    const pid_t done = waitpid(-1, &status, 0);
                    if (done == library) {
                        (void)!::write(3, &status, sizeof status);
                        _exit(0);
                    }
                    if (done < 0 && errno != EINTR)
                        _exit(127);
                }
            }
            if (library < 0)
                _exit(127);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
        }
        signal(SIGPIPE, SIG_DFL);
        if (sources[4] >= 0)
            dup2(sources[4], STDIN_FILENO);
        dup2(sources[3], STDOUT_FILENO);
        dup2(sources[3], STDERR_FILENO);
        dup2(sources[0], childCommands);
        dup2(sources[1], childMessages);
        if (sources[2] >= 0)
            dup2(sources[2], childTrace);
        execve(line.argv()[0], line.argv(), line.envp());
        static const char message[] = "tarvw-check: cannot run the probe's child process\n";
        (void)!::write(STDERR_FILENO, message, sizeof message - 1);
        _exit(127);
    }
    setpgid(pid_, pid_);
    statusWrite.reset();
    for (const int fd : sources)
        if (fd >= 0)
            ::close(fd);
    for (Fd* fd : {&messages_, &output_, &trace_})
        if (fd->get() >= 0)
            fcntl(fd->get(), F_SETFL, fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    return true;
}

bool PosixChild::reap(bool block)
{
    if (ended_)
        return true;
    for (;;) {
        const pid_t done = waitpid(pid_, &status_, block ? 0 : WNOHANG);
        if (done == pid_) {
            ended_ = true;
            // Where the library ran in the namespace, its own ending; the
            // namespace's first process killed says how it went otherwise.
            int relayed = 0;
            if (isolated_ && ::read(statusRead_.get(), &relayed, sizeof relayed) == sizeof relayed)
                status_ = relayed;
            return true;
        }
        if (done < 0 && errno == EINTR)
            continue;
        return false;
    }
}

void PosixChild::drain(short messagesEvents, short outputEvents, short traceEvents)
{
    char buffer[65536];
    const auto readAll = [&](Fd& fd, short events, auto&& use) {
        if (fd.get() < 0 || !(events & (POLLIN | POLLHUP | POLLERR)))
            return;
        for (;;) {
            const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            if (got > 0) {
                use(std::string_view(buffer, static_cast<size_t>(got)));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0)
                fd.reset();
            return;
        }
    };
    readAll(output_, outputEvents, [&](std::string_view bytes) { keepOutput(bytes); });
    readAll(trace_, traceEvents, [&](std::string_view bytes) {
        if (onTrace)
            onTrace(bytes);
    });
    readAll(messages_, messagesEvents, [&](std::string_view bytes) { lines_.add(bytes); });
    if (messages_.get() < 0)
        messagesOpen_ = false;
}

ChildProcess::Next PosixChild::next(std::string& line, Clock::time_point deadline)
{
    for (;;) {
        if (std::string whole; lines_.take(whole)) {
            // A line from anyone else who holds the pipe is told apart, never obeyed.
            const std::optional<std::string_view> own = protocol::ownLine(whole, tag_);
            if (!own) {
                keepForeign(whole);
                continue;
            }
            line.assign(*own);
            return Next::line;
        }
        if (closed_)
            return Next::closed;
        if (!messagesOpen_ && !reap(false)) {
            // In a namespace, the library's process ends first and the
            // namespace's first process a moment later: however busy the
            // machine, a library that is gone is not taken for one that
            // closed its channel and lives on.
            const auto grace = Clock::now() + closingGrace;
            const auto gone = Clock::now() + exitingBound;
            while (!reap(false) && (Clock::now() < grace || (libraryGone() && Clock::now() < gone)))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!reap(false)) {
                closed_ = true;
                return Next::closed;
            }
        }
        if (!messagesOpen_ || reap(false)) {
            // What it wrote before it ended still counts.
            drain(POLLIN, POLLIN, POLLIN);
            if (lines_.hasLine())
                continue;
            return Next::ended;
        }
        // Past the deadline the channel is looked at once more (the probe may have been off the
        // processor: an answer there is no hang); only a whole line or the channel's end counts.
        const auto now = Clock::now();
        const auto wait = now >= deadline ? Clock::duration() : std::min<Clock::duration>(deadline - now, reapInterval);
        pollfd fds[3] = {{messages_.get(), POLLIN, 0}, {output_.get(), POLLIN, 0}, {trace_.get(), POLLIN, 0}};
        const int ready = poll(fds, 3, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (ready < 0 && errno != EINTR && now < deadline)
            std::this_thread::sleep_for(reapInterval);
        if (ready > 0)
            drain(fds[0].revents, fds[1].revents, fds[2].revents);
        if (now >= deadline && !lines_.hasLine() && messagesOpen_ && !closed_)
            return Next::timeout;
    }
}

ChildProcess::Ended PosixChild::finish(std::chrono::milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    std::string ignored;
    while (!reap(false) && Clock::now() < deadline) {
        const Next got = next(ignored, std::min(deadline, Clock::now() + reapInterval));
        if (got == Next::ended)
            break;
        if (got == Next::closed) // its end is still waited for, within the bound
            std::this_thread::sleep_for(reapInterval);
    }
    if (!reap(false)) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    // Whatever it started and left behind goes with it, also what left its
    // group or session.
    kill(-pid_, SIGKILL);
    const auto endBy = Clock::now() + endingBound;
    for (;;) {
        const std::optional<std::vector<uint64_t>> left = descendants();
        if (!left || left->empty() || Clock::now() > endBy)
            break;
        for (const uint64_t id : *left)
            kill(static_cast<pid_t>(id), SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    drain(POLLIN, POLLIN, POLLIN);
    Ended ended;
    if (WIFEXITED(status_)) {
        ended.status = WEXITSTATUS(status_);
    } else if (WIFSIGNALED(status_)) {
        ended.signal = WTERMSIG(status_);
        ended.signalName = crashes::shortName(ended.signal);
    }
    return ended;
}

std::optional<std::vector<uint64_t>> PosixChild::descendants()
{
    const std::map<pid_t, ProcessState> processes = allProcesses();
    if (processes.empty())
        return std::nullopt;
    const pid_t self = getpid();
    std::multimap<pid_t, pid_t> children;
    for (const auto& [id, process] : processes)
        children.emplace(process.parent, id);
    // The child, and what became the probe's own as its parent ended.
    std::vector<pid_t> roots{pid_};
    for (auto [at, end] = children.equal_range(self); at != end; ++at)
        if (at->second != pid_ && !probeChildren_.contains(at->second))
            roots.push_back(at->second);
    const pid_t library = libraryProcess();
    std::vector<uint64_t> running;
    std::vector<pid_t> todo = roots;
    std::set<pid_t> seen;
    while (!todo.empty()) {
        const pid_t id = todo.back();
        todo.pop_back();
        if (!seen.insert(id).second)
            continue;
        for (auto [at, end] = children.equal_range(id); at != end; ++at)
            todo.push_back(at->second);
        if (id == pid_ || id == library)
            continue;
        const auto found = processes.find(id);
        const bool zombie = found == processes.end() || found->second.state == 'Z' || found->second.state == 'X';
        if (zombie) {
            // An orphan that ended is the probe's to reap, being its subreaper.
            if (found != processes.end() && found->second.parent == self)
                waitpid(id, nullptr, WNOHANG);
            continue;
        }
        running.push_back(static_cast<uint64_t>(id));
    }
    std::sort(running.begin(), running.end());
    return running;
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const Launch& launch, std::string& error)
{
    auto child = std::make_unique<PosixChild>();
    if (!child->start(launch, error))
        return nullptr;
    return child;
}

std::string thisProgram()
{
    char path[PATH_MAX];
    const ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
    return size > 0 ? std::string(path, static_cast<size_t>(size)) : std::string("/proc/self/exe");
}

} // namespace probe
