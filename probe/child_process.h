// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace probe {

// The library's process, seen from the probe: a line-based channel each way,
// its stdout and stderr caught apart, and how it ended. One implementation
// per system (child_process_posix.cpp, ...).
class ChildProcess {
public:
    struct Launch {
        std::string program; // this program, run with --probe-child
        std::vector<std::pair<std::string, std::string>> environment; // set in the child's
        bool traceChannel = false; // a third channel, for the call trace
        bool isolate = true;       // where the system allows, out of reach of the probe's signals
    };
    // What the child's side is given: native handles as text, one per
    // channel, for readChildChannels().
    struct Ended {
        std::optional<int> status; // its exit status, or
        int signal = 0;            // the signal that ended it
        std::string signalName;
    };
    // closed: the channel the child answers on ended while the process
    // lives on: the library closed or replaced it.
    enum class Next { line, timeout, ended, closed };

    // Output kept of the library's own stdout and stderr.
    static constexpr size_t outputKept = 4096;

    static std::unique_ptr<ChildProcess> start(const Launch& launch, std::string& error);
    virtual ~ChildProcess() = default;

    virtual bool send(std::string_view line) = 0;
    // The next line from the child, without its newline. Until one comes,
    // the child's output and trace keep being read, so that a child writing
    // a lot is never blocked by the probe.
    virtual Next next(std::string& line, std::chrono::steady_clock::time_point deadline) = 0;
    // After Next::ended, or once asked to quit: waits at most bound for it
    // to end, then ends it and everything it started.
    virtual Ended finish(std::chrono::milliseconds bound) = 0;
    virtual uint64_t id() const = 0;
    // Every process the library started that still runs, also one that left
    // the child's session or was orphaned, as of now (zombies are reaped,
    // not counted); nullopt where the system cannot say.
    virtual std::optional<std::vector<uint64_t>> descendants() { return std::nullopt; }
    // The windows the library's process (and what it started) shows, each
    // as its title and text: a library waiting on a message box looks like
    // a hang. A box on its way is waited for, within bound: Wine can take
    // seconds past the call's deadline to show a process's first window.
    // Nothing where the system has no such windows.
    virtual std::vector<std::string> windowsShown(std::chrono::milliseconds bound)
    {
        (void)bound;
        return {};
    }
    // Whether the library runs where it cannot signal the probe (a PID
    // namespace of its own).
    virtual bool isolated() const { return false; }

    // Lines on the child's channel that were not its own (a process it
    // forked, or the library writing there), each as it came, the first few.
    const std::vector<std::string>& foreignLines() const { return foreign_; }
    uint64_t foreignCount() const { return foreignCount_; }

    const std::string& output() const { return output_; }
    uint64_t outputBytes() const { return outputBytes_; }
    // Handed the trace's bytes as they arrive.
    std::function<void(std::string_view)> onTrace;

protected:
    void keepOutput(std::string_view bytes);
    void keepForeign(std::string_view line);

private:
    std::string output_;
    uint64_t outputBytes_ = 0;
    std::vector<std::string> foreign_;
    uint64_t foreignCount_ = 0;
};

// This program's own path, to run it again as the child.
std::string thisProgram();

// The child's side of the channels, from the handles it was given.
class ChildChannel {
public:
    // arguments: what follows --probe-child on the command line.
    static std::unique_ptr<ChildChannel> open(const std::vector<std::string>& arguments, std::string& error);
    virtual ~ChildChannel() = default;
    virtual bool readLine(std::string& line) = 0;
    // Whole lines, written at once; also safe to call from a signal handler
    // with a text already made.
    virtual void write(const char* text, size_t size) = 0;
    void write(std::string_view line) { write(line.data(), line.size()); }
    // The trace's channel as a stdio stream, or nullptr when none.
    virtual std::FILE* trace() = 0;
    // In a copy of the process the library forked without exec, returned
    // from the call named: says so, and ends the copy. Nothing elsewhere.
    virtual void leaveIfCopy(const std::string& /*during*/) {}
};

} // namespace probe
