// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace code_page_932 {
class Decoder;
}

// A record of every call into the speech library, one line a call:
//
//   <ms> <thread> <entry>(<arguments>)[ = <result>] <µs> us[ SLOW]
//   <ms> <thread> <entry>(<arguments>) missing
//
// <ms>: when the call began, in ms since the program started (monotonic
// clock, three decimals). <thread>: "main" or the system's thread id.
// The text of TARV_Speech is shown as <hex bytes> "decoded from 932".
// SLOW: the call held its caller longer than 16 ms, a frame of the window.
// In JSON Lines each line is one object with the same fields instead.
//
// The start of a line, up to the arguments, is written and flushed before the
// library is called, so that a crash inside it leaves the call's name as the
// last thing in the file; the rest follows when the call returns.
class CallTrace {
public:
    enum class Format { text, json };
    static constexpr size_t unlimited = std::numeric_limits<size_t>::max();
    static constexpr std::chrono::milliseconds slow{16};

    // One argument as the binding passes it: a number, or the text of
    // TARV_Speech.
    struct Argument {
        int32_t number = 0;
        const char* text = nullptr;
        bool isText = false;
    };
    static Argument argument(int32_t number) { return {number, nullptr, false}; }
    static Argument argument(const char* text) { return {0, text, true}; }

    // A call begun and not yet ended; start is when the library was called.
    struct Call {
        const char* entry = nullptr;
        std::chrono::steady_clock::time_point start;
        uint64_t serial = 0;
    };

    CallTrace();
    CallTrace(const CallTrace&) = delete;
    CallTrace& operator=(const CallTrace&) = delete;
    ~CallTrace();

    // Writes to file, which stays the caller's. textLimit: how many bytes of
    // a TARV_Speech text are shown; the rest is counted, not shown. name is
    // what a failure calls the file; left empty, the system is asked.
    void addOutput(std::FILE* file, Format format, size_t textLimit = unlimited, std::string name = {});
    // Also keeps the text form in memory, for kept().
    void keepInMemory(size_t textLimit = unlimited);
    // The lines kept so far, the last one unfinished while its call runs.
    // Never waits on a writer stuck on a file: the caller may be a watchdog.
    std::string kept();

    // The binding's side: begin() before the library is called, then exactly
    // one of end() or missing().
    Call begin(const char* entry, std::span<const Argument> arguments);
    void end(const Call& call, std::optional<int32_t> result);
    void missing(const Call& call);
    // A line about the run rather than a call, such as something the
    // library did behind the tool's back.
    void note(const std::string& text);

    // A file that could not be written to (a full disk, a reader gone) is
    // written to no more; the first such failure is kept as "name: reason".
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    std::string failure() const { return failed() ? failure_ : std::string(); }

    // How long the library took over the call that ended last, whichever
    // thread made it; zero before any.
    std::chrono::microseconds lastDuration();

    // Opens path for writing a trace: "-" is stderr. nullptr and reason set
    // on failure. The caller closes what it gets (not stderr) with close().
    static std::FILE* openFile(const std::string& path, std::string& reason);
    // text as a JSON string, quotes included.
    static std::string quoted(std::string_view text);
    static void close(std::FILE* file);

private:
    struct Output {
        std::FILE* file = nullptr; // nullptr: the memory copy
        Format format = Format::text;
        size_t textLimit = unlimited;
        std::string name;
        bool broken = false;
    };
    // A call's line start, one for each output.
    struct Pending {
        uint64_t serial = 0;
        std::vector<std::string> heads;
    };
    void write(Output& output, const std::string& piece);
    // With mutex_ held: a cleared string for a line's start; the first
    // size bytes of a TARV_Speech text as UTF-8.
    std::string spareLine();
    std::string decode(const char* bytes, size_t size);
    // With mutex_ held.
    template <class Tail>
    void finish(const Call& call, const Tail& tail);

    std::mutex mutex_;
    std::vector<Output> outputs_;
    // The memory copy has a lock of its own, held only to append to it or
    // copy it: a writer may hold mutex_ for as long as a file blocks.
    std::mutex memoryMutex_;
    std::string memory_;
    uint64_t nextSerial_ = 1;
    std::vector<Pending> pending_;
    std::vector<std::string> spare_;
    // The call whose line start is the last thing written, 0 for none.
    uint64_t openLine_ = 0;
    uint64_t lastMicros_ = 0;
    std::unique_ptr<code_page_932::Decoder> decoder_; // opened at the first text
    std::string failure_; // written once, before failed_ is set
    std::atomic<bool> failed_{false};
};
