// SPDX-License-Identifier: GPL-3.0-or-later
// The library's side of the probe: it loads the library, makes the calls it
// is asked for, and says before each which call it starts and when, so that
// whatever the library does to this process, the probe knows where it was.
#include "call_trace.h"
#include "channel_protocol.h"
#include "child_process.h"
#include "crash_report.h"
#include "probe.h"
#include "speech_engine.h"
#include "texts.h"
#include "threads.h"

#include <chrono>
#include <optional>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace probe {

namespace {

using Clock = std::chrono::steady_clock;

int64_t now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A request's word as an entry point's parameter takes it: a number, or for
// a text the one texts.h names, made before the call is timed.
template <class P>
using Taken = std::conditional_t<std::is_same_v<P, const char*>, std::string, P>;

template <class P>
Taken<P> take(const std::vector<std::string>& words, size_t i)
{
    const std::string word = i < words.size() ? words[i] : "";
    if constexpr (std::is_same_v<P, const char*>)
        return texts::byName(word);
    else
        return static_cast<P>(std::atoi(word.c_str()));
}

template <class P>
P pass(const Taken<P>& taken)
{
    if constexpr (std::is_same_v<P, const char*>)
        return taken.c_str();
    else
        return taken;
}

class Child {
public:
    explicit Child(ChildChannel& channel) : channel_(channel) {}
    int serve();

private:
    void say(const std::string& line) { channel_.write(line + "\n"); }
    void call(std::istringstream& words);
    template <class F>
    void timed(const std::string& label, F f);
    template <class R, class... P>
    void answer(const std::string& label, R (SpeechEngine::*method)(P...), const std::vector<std::string>& words);

    ChildChannel& channel_;
    SpeechEngine engine_;
    CallTrace trace_;
    bool tracing_ = false;
};

template <class F>
void Child::timed(const std::string& label, F f)
{
    say(protocol::beginLine(now(), label));
    const auto start = Clock::now();
    std::optional<int64_t> result;
    if constexpr (std::is_void_v<decltype(f())>)
        f();
    else
        result = static_cast<int64_t>(f());
    const auto took = Clock::now() - start;
    channel_.leaveIfCopy(label);
    // With a trace, the time is the library's own, without the trace's writing.
    const auto micros = tracing_ ? trace_.lastDuration() : std::chrono::duration_cast<std::chrono::microseconds>(took);
    const auto nanos = tracing_ ? std::chrono::nanoseconds(micros)
                                : std::chrono::duration_cast<std::chrono::nanoseconds>(took);
    say(protocol::endLine(now(), nanos.count(), result));
}

template <class R, class... P>
void Child::answer(const std::string& label, R (SpeechEngine::*method)(P...), const std::vector<std::string>& words)
{
    [&]<size_t... I>(std::index_sequence<I...>) {
        const std::tuple<Taken<P>...> taken{take<P>(words, I)...};
        timed(label, [&] { return (engine_.*method)(pass<P>(std::get<I>(taken))...); });
    }(std::index_sequence_for<P...>{});
}

void Child::call(std::istringstream& words)
{
    std::string entry;
    words >> entry;
    std::vector<std::string> arguments;
    for (std::string word; words >> word;)
        arguments.push_back(word);
    std::string label = entry + "(";
    for (size_t i = 0; i < arguments.size(); ++i)
        label += (i ? ", " : "") + (entry == "TARV_Speech" && i == 1 ? texts::describe(arguments[i]) : arguments[i]);
    label += ")";

#define TARVW_ENTRY(result, name, ...) \
    if (entry == "TARV_" #name)        \
        return answer(label, &SpeechEngine::name, arguments);
#include "tarvw_entries.h"
#undef TARVW_ENTRY
    say(protocol::with(protocol::error, "no entry point " + entry));
}

int Child::serve()
{
    engine_.setMissingEntryHandler([](const std::string&) {});
#ifdef _WIN32
    // A DLL's own unhandled-exception filter would end a crash as it likes
    // (ExitProcess(0), say) and the probe would name the wrong ending: the
    // crash report's filter is put back after every call, and that said once.
    engine_.keepSignalHandlers([this](const std::string& message) { say(protocol::with(protocol::guard, message)); });
#endif
    bool quit = false;
    for (std::string line; !quit && channel_.readLine(line);) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == protocol::trace) {
            std::string format;
            words >> format;
            if (std::FILE* file = channel_.trace()) {
                trace_.addOutput(file, format == "json" ? CallTrace::Format::json : CallTrace::Format::text);
                tracing_ = true;
            }
            say(std::string(protocol::ok));
        } else if (command == protocol::load) {
            std::string name;
            std::getline(words >> std::ws, name);
            if (name.empty())
                name = SpeechEngine::libraryName;
            // A library's constructors run as it loads, and may crash or hang as well.
            bool loaded = false;
            timed("loading " + name, [&] { loaded = engine_.load(name); });
            if (!loaded) {
                say(protocol::with(protocol::unloadable, engine_.error()));
                continue;
            }
            if (tracing_)
                engine_.setTrace(&trace_);
            say(protocol::with(protocol::loaded, engine_.path()));
        } else if (command == protocol::has) {
            std::string entry;
            words >> entry;
            const std::string exported = engine_.exportedName(entry.c_str());
            say(protocol::hasAnswer(exported));
        } else if (command == protocol::call) {
            call(words);
        } else if (command == protocol::threads) {
            say(protocol::threadsAnswer(processThreads(), childProcesses()));
        } else if (command == protocol::quit) {
            quit = true;
        } else {
            say(protocol::with(protocol::error, "unknown command " + command));
        }
    }
    // The probe never ends the commands' channel before quit: the library
    // closed or replaced it. The child stays, so that the probe sees its
    // channel end while it lives, rather than an exit the library never
    // asked for; the probe ends it (and it dies with the probe).
    if (!quit) {
        say(std::string(protocol::closed));
        for (int i = 0; i < 600; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (std::FILE* file = channel_.trace())
        std::fflush(file);
    // Past this point the library's own destructors would run, and what they
    // do is no longer the probe's business.
    std::_Exit(0);
}

} // namespace

int runProbeChild(const std::vector<std::string>& arguments)
{
    std::string error;
    const std::unique_ptr<ChildChannel> channel = ChildChannel::open(arguments, error);
    if (!channel) {
        std::fprintf(stderr, "tarvw-check: %s\n", error.c_str());
        return probe_exit::usage;
    }
    installCrashReport(*channel);
    Child child(*channel);
    return child.serve();
}

} // namespace probe
