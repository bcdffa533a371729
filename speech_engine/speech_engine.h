// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared_library.h"
#include "signal_guard.h"
#include "entry_table.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

class CallTrace;

// The binding to the speech library. It owns the library for its lifetime and
// looks each entry point up on its first call, so a library that lacks an
// entry point the tool never calls still works. Nothing here throws or aborts:
// a failure leaves a "name: reason" text for the caller to show.
class SpeechEngine {
public:
    static constexpr const char* libraryName = tarvw::libraryName;
    // Told once per entry point that cannot be found, on its first call.
    using MissingEntryHandler = std::function<void(const std::string& message)>;
    // Told once per signal whose handler a library call replaced.
    using SignalNoticeHandler = std::function<void(const std::string& message)>;
    // Makes the call it is given, where it chooses, and returns once it has.
    using CallRunner = std::function<void(const std::function<void()>& call)>;

    // What the user names as the library is a path, as any file named on a
    // command line is: a bare "libtarvw.so" is the one in the current
    // folder, never one the system's search would find.
    static std::string asPath(const std::string& value);

    // Loads the library: by file name through the system's search, or
    // exactly the file a path names. Returns false and sets error() to
    // "file: reason" on failure.
    //
    // A check must be of the library the user meant. The dynamic linker
    // passes silently over a libtarvw.so it cannot load (another
    // architecture, a symlink loop, a folder of that name) and takes the
    // next one it finds; when one of the folders it searches holds such a
    // file, that file and the reason are the error instead. A file cut
    // short, which the linker would map and then die on, is named as such
    // before it is loaded.
    bool load(const std::string& name = libraryName);
    const std::string& error() const { return error_; }
    // error() in its two parts.
    const std::string& failedFile() const { return failedFile_; }
    const std::string& failureReason() const { return failureReason_; }
    // The file that was loaded, as an absolute path.
    const std::string& path() const { return path_; }

    void setMissingEntryHandler(MissingEntryHandler handler) { onMissingEntry_ = std::move(handler); }
    // Every later call is written to trace, which must outlive the calls;
    // nullptr stops it.
    void setTrace(CallTrace* trace) { trace_ = trace; }
    // From now on the signal handlers installed at this moment are the
    // tool's own: after every call (and the load) a handler the library put
    // in their place is replaced by the tool's again, and handler is told.
    void keepSignalHandlers(SignalNoticeHandler handler);
    // Every later call into the library, with all that goes with it (its
    // look-up, its report if missing, its trace, the handlers' check), is
    // made by runner: on the thread that loaded the library, say, while the
    // caller's thread goes on answering. Calls are made one at a time, in
    // the order they were asked for. Empty: on the caller's thread.
    void setCallRunner(CallRunner runner) { runner_ = std::move(runner); }

    // Whether the library exports name; nothing is called.
    bool hasEntryPoint(const char* name);
    // The name the library exports the entry point name under (on Windows
    // perhaps decorated: _TARV_Open@4), empty when it has none.
    std::string exportedName(const char* name);

    // The entry points, each as a method of its name without TARV_:
    // Open(window), GetVolume(chr), SetVolume(chr, left, right), Speech(chr,
    // text), ... A call whose entry point is missing does nothing and
    // returns 0. GetNotifyStatus is never called by the window, only by
    // checks of the library.
#define TARVW_ENTRY(result, name, parameters, ...) result name parameters;
#include "tarvw_entries.h"
#undef TARVW_ENTRY

private:
    template <class Fn>
    struct Entry {
        const char* name = nullptr;
        int stackBytes = 0;
        Fn address = nullptr;
        std::string exportedAs; // the name it was found under
        bool lookedUp = false;  // its absence, if absent, reported
    };
    template <auto entry, class... Args>
    auto call(Args... args);
    // call(), made by the runner.
    template <class Call>
    auto run(Call made);
    void lookUpEntryPoints();
    // call()'s way when tracing, apart so that the untraced way stays short.
    template <class Fn, class... Args>
    auto traced(Entry<Fn>& entry, Args... args);
    // A call into the library itself: kept as the call in flight for a
    // crash report, and the signal handlers checked once it returns.
    template <class Fn, class... Args>
    auto guarded(Entry<Fn>& entry, Args... args);

    bool fail(const std::string& file, std::string reason);
    void checkSignals(const char* after);

    SharedLibrary library_;
    std::string path_;
    std::string error_;
    std::string failedFile_;
    std::string failureReason_;
    MissingEntryHandler onMissingEntry_;
    SignalGuard signals_;
    bool guarding_ = false;
    SignalNoticeHandler onSignalReplaced_;
    std::set<std::string> signalsReported_;
    CallTrace* trace_ = nullptr;
    CallRunner runner_;

#define TARVW_ENTRY(result, name, parameters, ...) \
    Entry<decltype(&::TARV_##name)> TARV_##name{"TARV_" #name, tarvw::StackBytes<void parameters>::value}; // NOLINT(bugprone-macro-parentheses)
#include "tarvw_entries.h"
#undef TARVW_ENTRY
};
