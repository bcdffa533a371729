// SPDX-License-Identifier: GPL-3.0-or-later
// The child's side of the channels to the probe, on POSIX systems.
#include "channel_protocol.h"
#include "child_process.h"
#include "line_buffer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace probe {

namespace {

class PosixChannel final : public ChildChannel {
public:
    PosixChannel(int commands, int messages, int trace, std::string tag)
        : commands_(commands), messages_(messages), process_(getpid()), tag_(std::move(tag) + ' ')
    {
        if (trace >= 0)
            trace_ = fdopen(trace, "w");
        fcntl(commands, F_SETFD, FD_CLOEXEC);
        fcntl(messages, F_SETFD, FD_CLOEXEC);
        if (trace >= 0)
            fcntl(trace, F_SETFD, FD_CLOEXEC);
    }
    bool readLine(std::string& line) override
    {
        leaveIfCopy();
        while (!lines_.take(line)) {
            char buffer[4096];
            const ssize_t got = ::read(commands_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            lines_.add({buffer, static_cast<size_t>(got)});
        }
        return true;
    }
    // One write for the tag and the line, where it fits, so that lines of
    // two threads never interleave; no allocation, for the crash handler.
    void write(const char* text, size_t size) override
    {
        leaveIfCopy();
        char line[4096];
        if (tag_.size() + size <= sizeof line) {
            std::memcpy(line, tag_.data(), tag_.size());
            std::memcpy(line + tag_.size(), text, size);
            writeAll(line, tag_.size() + size);
        } else {
            writeAll(tag_.data(), tag_.size());
            writeAll(text, size);
        }
    }
    std::FILE* trace() override { return trace_; }
    void leaveIfCopy(const std::string& during) override
    {
        if (getpid() == process_)
            return;
        // One write, so that it never splits a line the original writes.
        char line[512];
        constexpr std::string_view copy = protocol::copy;
        const size_t label = std::min(during.size(), sizeof line - tag_.size() - copy.size() - 2);
        std::copy_n(tag_.data(), tag_.size(), line);
        std::copy_n(copy.data(), copy.size(), line + tag_.size());
        line[tag_.size() + copy.size()] = ' ';
        std::copy_n(during.data(), label, line + tag_.size() + copy.size() + 1);
        line[tag_.size() + copy.size() + 1 + label] = '\n';
        writeAll(line, tag_.size() + copy.size() + 2 + label);
        _exit(0);
    }

private:
    // A copy the library forked without exec that returns into the probe's
    // code: it must neither answer nor take the probe's next command.
    // It says so first, for the report.
    void leaveIfCopy() const
    {
        if (getpid() == process_)
            return;
        constexpr std::string_view copy = protocol::copy;
        char line[128];
        if (tag_.size() + copy.size() + 1 <= sizeof line) {
            std::memcpy(line, tag_.data(), tag_.size());
            std::memcpy(line + tag_.size(), copy.data(), copy.size());
            line[tag_.size() + copy.size()] = '\n';
            writeAll(line, tag_.size() + copy.size() + 1);
        }
        _exit(0);
    }
    void writeAll(const char* text, size_t size) const
    {
        while (size > 0) {
            const ssize_t done = ::write(messages_, text, size);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return;
            text += done;
            size -= static_cast<size_t>(done);
        }
    }

    int commands_;
    int messages_;
    pid_t process_;
    std::string tag_;
    std::FILE* trace_ = nullptr;
    LineBuffer lines_;
};

int number(const std::string& text)
{
    int value = -1;
    const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
    return done.ec == std::errc() && done.ptr == text.data() + text.size() ? value : -1;
}

} // namespace

std::unique_ptr<ChildChannel> ChildChannel::open(const std::vector<std::string>& arguments, std::string& error)
{
    if (arguments.size() < 2 || arguments.size() > 3 || number(arguments[0]) < 0 || number(arguments[1]) < 0 ||
        (arguments.size() == 3 && number(arguments[2]) < 0)) {
        error = "--probe-child is for the probe's own use";
        return nullptr;
    }
    // The probe is the reader: a reader gone must not kill the child mid-call.
    signal(SIGPIPE, SIG_IGN);
    // Out of the environment before the library is loaded, so that it is
    // not handed on to what the library starts.
    const char* given = std::getenv(protocol::tagVariable);
    std::string tag = given ? given : "";
    unsetenv(protocol::tagVariable);
    return std::make_unique<PosixChannel>(number(arguments[0]), number(arguments[1]),
                                          arguments.size() == 3 ? number(arguments[2]) : -1, std::move(tag));
}

} // namespace probe
