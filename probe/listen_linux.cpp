// SPDX-License-Identifier: GPL-3.0-or-later
// Listening on Linux: a PulseAudio server of the probe's own whose only sink
// is a null sink, or the desktop's server; parec records the sink's monitor.
#include "listen.h"

#include "exec_line_posix.h"
#include "heard_timeline.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace probe {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The rate asked of both the null sink and parec. The timeline is given the same rate, so sample
// times match what parec hands over.
constexpr int rate = 22050;
// How long the own server gets to accept on its socket. The same bound is given to each pactl call
// that suspends or resumes the sink.
constexpr auto serverStartBound = 5s;
// How long a recorder gets to deliver a quarter second of samples (rate / 4 = 5512) before
// listening is given up. The bound starts again once after the sink is kicked.
constexpr auto recordingStartBound = 3s;
constexpr auto kickAfter = 100ms; // no sample yet: the sink is restarted
constexpr const char* enable = "apt-get install pulseaudio pulseaudio-utils, or --listen desktop where the desktop "
                               "has a sound server; --listen off skips listening";

// Nanoseconds on steady_clock, the clock that Heard's stamps use.
int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Tests each PATH folder in turn for an executable of that name. The loop runs while at <= size,
// so the last field is tried too. For "/usr/bin:/bin" it tests /usr/bin/program, then
// /bin/program, then stops with at at 14. An empty field gives "/program".
bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= folders.size()) {
        const size_t end = std::min(folders.find(':', at), folders.size());
        const std::string candidate = folders.substr(at, end - at) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// Runs a helper program that ends with the probe, whatever ends the probe.
// out: its stdout, when asked for.
pid_t spawn(std::vector<std::string> arguments, const std::vector<std::pair<std::string, std::string>>& environment,
            int* out)
{
    // Arrays built here, before fork, because the child may only call functions that do not
    // allocate.
    ExecLine line(std::move(arguments), environment);
    int fds[2] = {-1, -1};
    // Both pipe ends are close-on-exec, so only the copy that dup2 puts on stdout survives into
    // the helper.
    if (out && pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // Used as the child's stdin and stderr, and as its stdout when no pipe is asked for. The
    // parent closes it after fork.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Read before fork, so that the child can tell whether its parent ended before the death
    // signal was set.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Asks the kernel to SIGKILL the helper when its parent ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended between fork and prctl, the child has already been reparented and
        // would never get the signal, so it exits instead.
        if (getppid() != parent)
            _exit(127);
        dup2(null, STDIN_FILENO);
        dup2(out ? fds[1] : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // Searches PATH for argv[0] but hands the helper the built environment. 127 is the exit
        // code when exec fails, as a shell reports a command it cannot run.
        execvpe(line.argv()[0], line.argv(), line.envp());
        _exit(127);
    }
    ::close(null);
    if (out) {
        ::close(fds[1]);
        *out = fds[0];
    }
    // -1 if fork failed. With out, the caller owns the pipe's read end and must close it.
    return pid;
}

// A short helper command, waited for within a bound.
void runToEnd(std::vector<std::string> arguments, const std::vector<std::pair<std::string, std::string>>& environment,
              Clock::duration most)
{
    // Without a pipe, the helper's output goes to /dev/null.
    const pid_t pid = spawn(std::move(arguments), environment, nullptr);
    if (pid <= 0)
        return;
    const auto bound = Clock::now() + most;
    // Polled every 10 ms instead of a blocking wait, so a helper that hangs is killed at the bound
    // and then reaped.
    while (Clock::now() < bound) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Sends SIGTERM, then polls up to 100 times 10 ms apart, about 1 s, then sends SIGKILL and waits,
// so the child is always reaped. A pid of 0 or below means the child never started.
void end(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Where the sound server's folder goes: TMPDIR, else XDG_RUNTIME_DIR, else
// /tmp; one whose server socket's path would not fit a socket address is
// passed over.
std::string temporaryBase()
{
    // sun_path's size, less its terminating null.
    constexpr size_t socketPathMost = sizeof(sockaddr_un::sun_path) - 1;
    for (const char* variable : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(variable);
        if (!value || *value != '/')
            continue;
        std::string base = value;
        // Trailing slashes are dropped, but a lone "/" is kept.
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        // The length checked is the base plus "/tarvw-probe-XXXXXX/pulse/native", which covers the
        // folder/native socket that startOwn makes. /tmp is taken without this check.
        if (base.size() + std::string_view("/tarvw-probe-XXXXXX/pulse/native").size() <= socketPathMost)
            return base;
    }
    return "/tmp";
}

// Each listener is started by just one of startOwn, startDesktop or startDevice. parec writes raw
// samples into a pipe, and a reader thread stamps them into heard_. The probe reads heard_ from
// its own thread.
class PulseListener final : public Listener {
public:
    // The order matters. Ending parec closes the pipe's write end, so the reader's read returns 0
    // and the join can finish. Only then is the read end closed. The server, whose sink parec
    // recorded, goes last, before its folder is removed.
    ~PulseListener() override
    {
        end(recorder_);
        if (reader_.joinable())
            reader_.join();
        if (from_ >= 0)
            ::close(from_);
        end(server_);
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    bool startOwn(std::string& why)
    {
        // Both programs are needed: pulseaudio runs the server, and parec records from it.
        if (!onPath("pulseaudio") || !onPath("parec")) {
            why = "not listened to: no PulseAudio here to listen with (" + std::string(enable) + ")";
            return false;
        }
        // mkdtemp replaces the XXXXXX inside made's own buffer, so made holds the real folder name
        // afterwards.
        std::string made = temporaryBase() + "/tarvw-probe-XXXXXX";
        char* folder = made.data();
        if (!mkdtemp(folder)) {
            why = std::string("not listened to: cannot make a folder for the sound server: ") + std::strerror(errno);
            return false;
        }
        folder_ = folder;
        socket_ = folder_ + "/native";
        // The server's home, runtime and state all go in the new folder, so it neither finds nor
        // disturbs a server the user runs. PULSE_SERVER points parec and pactl at its socket. -n
        // skips the default configuration, so only the null sink and the anonymous unix socket
        // given with -L are loaded.
        serverEnvironment_ = {{"HOME", folder_},
                              {"XDG_RUNTIME_DIR", folder_},
                              {"PULSE_RUNTIME_PATH", folder_ + "/pulse"},
                              {"PULSE_STATE_PATH", folder_ + "/state"},
                              {"PULSE_SERVER", "unix:" + socket_}};
        // --no-cpu-limit: on a busy machine the server would otherwise abort itself.
        server_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--no-cpu-limit",
                         "--disallow-exit", "--log-target=file:" + folder_ + "/server.log",
                         "-L", "module-null-sink sink_name=probe_sink rate=" + std::to_string(rate),
                         "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                        serverEnvironment_, nullptr);
        // Polls until a connect to the socket succeeds. A server that exits first is reaped here,
        // and server_ is set to -1 so that the destructor does not signal a pid that may be
        // reused.
        const auto bound = Clock::now() + serverStartBound;
        while (!accepting() && Clock::now() < bound) {
            if (waitpid(server_, nullptr, WNOHANG) == server_) {
                server_ = -1;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        // Also covers a failed spawn, where server_ is -1.
        if (server_ < 0 || !accepting()) {
            why = "not listened to: the probe's own PulseAudio server did not start (" + std::string(enable) + ")";
            return false;
        }
        where_ = "the probe's own PulseAudio null sink";
        // ownSink is true only here, because the kick in record suspends probe_sink, the null sink
        // loaded above.
        return record("probe_sink.monitor", serverEnvironment_, why, true);
    }

    bool startDesktop(std::string& why)
    {
        if (!onPath("parec")) {
            why = "not listened to: parec is not installed (apt-get install pulseaudio-utils)";
            return false;
        }
        where_ = "the desktop's default sink";
        // No variables are added, so parec reaches the server named by the probe's inherited
        // environment. @DEFAULT_MONITOR@ is the monitor of that server's default sink.
        return record("@DEFAULT_MONITOR@", {}, why);
    }

    bool startDevice(const std::string& device, std::string& why)
    {
        if (!onPath("parec")) {
            why = "not listened to: parec is not installed (apt-get install pulseaudio-utils)";
            return false;
        }
        // An empty device name means the server's default source.
        where_ = device.empty() ? "the desktop's default source" : "the source " + device;
        if (record(device.empty() ? "@DEFAULT_SOURCE@" : device, {}, why))
            return true;
        // The reason record gave is replaced with one that points to --list-devices.
        why = "not listened to: nothing could be recorded from " + where_ +
              " (--list-devices lists the sources; --listen off skips listening)";
        return false;
    }

    // Only startOwn sets socket_. With the desktop or a device, the library's process keeps the
    // environment it inherits.
    std::vector<std::pair<std::string, std::string>> environment() const override
    {
        if (socket_.empty())
            return {};
        return {{"PULSE_SERVER", "unix:" + socket_}};
    }
    std::string where() const override { return where_; }

    Heard heardSince(int64_t fromNs) override { return heard_.since(fromNs); }
    int64_t heardUpTo() override { return heard_.upTo(); }

private:
    // Opens a connection to the server's socket and closes it at once. The result is true only
    // once the server is listening there.
    bool accepting() const
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // One byte is held back from strncpy, and the value-initialised address supplies the
        // terminator. temporaryBase kept the path short enough to fit.
        std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    bool record(const std::string& device, const std::vector<std::pair<std::string, std::string>>& environment,
                std::string& why, bool ownSink = false)
    {
        // Small reads, so that each is stamped close to when it was heard.
        recorder_ = spawn({"parec", "-d", device, "--format=s16le", "--rate=" + std::to_string(rate), "--channels=1",
                           "--latency-msec=2", "--raw"},
                          environment, &from_);
        // errno here is the one left by a failed pipe2 or fork.
        if (recorder_ < 0) {
            why = std::string("not listened to: cannot start parec: ") + std::strerror(errno);
            return false;
        }
        // The reader starts at once, so samples are counted below while this thread waits.
        reader_ = std::thread([this] { read(); });
        auto bound = Clock::now() + recordingStartBound;
        const auto kick = Clock::now() + kickAfter;
        // kicked starts true where the sink is not the probe's own, so no pactl call is made
        // against the desktop's server.
        bool kicked = !ownSink;
        while (Clock::now() < bound) {
            const size_t heard = heard_.size();
            // A quarter second of samples, 5512 at 22050 Hz, counts as recording having started.
            if (heard >= rate / 4)
                return true;
            // Samples that are already flowing mean the sink needs no kick.
            if (heard > 0)
                kicked = true;
            // A new null sink works in blocks of 2 s until a client asks for
            // less, and a recorder's asking takes effect only at the next
            // block: the first samples would come 2 s late. Suspended and
            // resumed once, the sink starts over at the recorder's latency.
            // A sink left suspended would leave the probe deaf: the resume
            // is given as long as the server's start, and the bound starts
            // again after it.
            if (!kicked && Clock::now() >= kick) {
                kicked = true;
                // Resumed even where the suspend seemed to fail: it may
                // have been done all the same.
                runToEnd({"pactl", "suspend-sink", "probe_sink", "1"}, environment, serverStartBound);
                runToEnd({"pactl", "suspend-sink", "probe_sink", "0"}, environment, serverStartBound);
                bound = Clock::now() + recordingStartBound;
            }
            std::this_thread::sleep_for(10ms);
        }
        // Reached when the bound passes with less than a quarter second heard. The destructor
        // still ends parec, joins the reader and removes the folder.
        why = "not listened to: nothing could be recorded from " + where_ + " (" + std::string(enable) + ")";
        return false;
    }

    // Runs on reader_. Each read takes at most 512 bytes and is stamped when it returns. The loop
    // ends on end of file, or on an error other than an interrupted call.
    void read()
    {
        int16_t buffer[256];
        for (;;) {
            const ssize_t got = ::read(from_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            // got / 2 is the number of whole 16-bit samples in the read.
            heard_.append(buffer, static_cast<size_t>(got) / 2, nowNs());
        }
    }

    std::string folder_, socket_, where_;
    std::vector<std::pair<std::string, std::string>> serverEnvironment_;
    pid_t server_ = -1, recorder_ = -1;
    int from_ = -1;
    std::thread reader_;
    // Uses the same rate that parec is told to record at.
    HeardTimeline heard_{rate};
};

} // namespace

// The mode picks the start: any mode other than desktop or device starts the probe's own server.
// On failure the listener is destroyed here, and its destructor ends whatever it had started and
// removes its folder.
std::unique_ptr<Listener> Listener::start(ListenMode mode, const std::string& device, std::string& why)
{
    auto listener = std::make_unique<PulseListener>();
    const bool started = mode == ListenMode::desktop  ? listener->startDesktop(why)
                         : mode == ListenMode::device ? listener->startDevice(device, why)
                                                      : listener->startOwn(why);
    if (!started)
        return nullptr;
    return listener;
}

namespace {

// What a helper program prints, or nullopt where it cannot be run or fails.
std::optional<std::string> output(std::vector<std::string> arguments)
{
    int from = -1;
    // The empty list means the helper gets the probe's own environment, and so the desktop's
    // server.
    const pid_t pid = spawn(std::move(arguments), {}, &from);
    if (pid < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    // The whole output is read before waiting, so a helper that prints more than a pipe holds is
    // never left blocked while this waits for it.
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(from);
    int status = 0;
    waitpid(pid, &status, 0);
    // A helper that was killed, or that exited with a nonzero code, counts as failed, whatever it
    // printed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

} // namespace

bool listCaptureDevices(std::string& list, std::string& why)
{
    if (!onPath("pactl")) {
        why = "pactl is not installed (apt-get install pulseaudio-utils)";
        return false;
    }
    const std::optional<std::string> sources = output({"pactl", "list", "short", "sources"});
    if (!sources) {
        why = "the sound server's sources could not be listed (pactl list short sources failed)";
        return false;
    }
    // The default source is optional: when it cannot be had, no line is marked. Trailing newlines
    // are trimmed so that the name compares equal.
    std::string fallback = output({"pactl", "get-default-source"}).value_or("");
    while (!fallback.empty() && fallback.back() == '\n')
        fallback.pop_back();
    // Lines of: index, name, driver, format, state; tab-separated.
    for (size_t at = 0; at < sources->size();) {
        // The last line may lack a newline, so find's npos is clamped to the end.
        const size_t end = std::min(sources->find('\n', at), sources->size());
        const std::string line = sources->substr(at, end - at);
        at = end + 1;
        const size_t first = line.find('\t');
        if (first == std::string::npos)
            continue;
        // The second field, between the first and second tabs: "1\tname\tdriver" gives "name".
        // Without a second tab, npos makes substr take the rest of the line.
        const std::string name = line.substr(first + 1, line.find('\t', first + 1) - first - 1);
        // The default is marked with "* ", and every other name is indented two spaces to line up.
        list += (name == fallback ? "* " : "  ") + name + "\n";
    }
    return true;
}

// Walks the process's open descriptors in /proc and returns the first that links to a /dev/snd/pcm
// node. Any error, including a process that has ended, gives an empty string.
std::string soundDeviceHeldBy(uint64_t process)
{
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(process) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with("/dev/snd/pcm"))
            return target;
    }
    return {};
}

} // namespace probe
