// SPDX-License-Identifier: GPL-3.0-or-later
// The call trace, written by the binding as it calls real libraries: the
// recorder, one without TARV_SetPitch, one whose Speech blocks for a second
// and one whose Speech crashes.
#include "call_trace.h"
#include "speech_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::SizeIs;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A trace file of its own for each test, written as the program writes one.
class Traced {
public:
    explicit Traced(const char* library, CallTrace::Format format = CallTrace::Format::text)
        : path_(testing::TempDir() + "trace-" + testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        std::string reason;
        file_ = CallTrace::openFile(path_, reason);
        EXPECT_NE(file_, nullptr) << path_ << ": " << reason;
        trace_.addOutput(file_, format);
        EXPECT_TRUE(engine.load(library)) << engine.error();
        engine.setMissingEntryHandler([](const std::string&) {});
        engine.setTrace(&trace_);
    }
    ~Traced()
    {
        CallTrace::close(file_);
        std::filesystem::remove(path_);
    }
    Traced(const Traced&) = delete;
    Traced& operator=(const Traced&) = delete;

    std::string text() const { return readFile(path_); }
    std::vector<std::string> lines() const { return linesOf(text()); }
    const std::string& path() const { return path_; }

    SpeechEngine engine;

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    CallTrace trace_;
};

// "<ms> main " then the call, its result and its time.
const std::string stamp = R"(^[0-9]+\.[0-9]{3} main )";
const std::string took = R"( [0-9]+ us( SLOW)?$)"; // SLOW has a test of its own

TEST(CallTrace, WritesOneLinePerCallWithArgumentsResultAndTime)
{
    Traced t(RECORDER_PATH);
    t.engine.Open(0);
    t.engine.GetVolume(1);
    t.engine.SetVolume(0, 60000, 60000);
    t.engine.SetSpeed(1, 32767);
    t.engine.Speech(0, "\x82\xb1\x82\xf1");
    t.engine.GetNotifyStatus();
    t.engine.Stop();
    t.engine.Close();

    EXPECT_THAT(t.lines(),
                ElementsAre(MatchesRegex(stamp + R"(TARV_Open\(0\) = 1)" + took),
                            MatchesRegex(stamp + R"(TARV_GetVolume\(1\) = 32768)" + took),
                            MatchesRegex(stamp + R"(TARV_SetVolume\(0, 60000, 60000\) = 1)" + took),
                            MatchesRegex(stamp + R"(TARV_SetSpeed\(1, 32767\) = 1)" + took),
                            MatchesRegex(stamp + R"(TARV_Speech\(0, <82 b1 82 f1> "こん"\))" + took),
                            MatchesRegex(stamp + R"(TARV_GetNotifyStatus\(\) = 0)" + took),
                            MatchesRegex(stamp + R"(TARV_Stop\(\))" + took),
                            MatchesRegex(stamp + R"(TARV_Close\(\))" + took)));

    // Time runs forward from line to line.
    double last = 0;
    for (const std::string& line : t.lines()) {
        const double ms = std::stod(line);
        EXPECT_GE(ms, last) << line;
        last = ms;
    }
}

// What the library got, byte for byte, and what a reader of 932 sees in it:
// a byte that starts no character is shown as U+FFFD, and quotes, back
// slashes and control bytes are escaped so that a line stays one line.
TEST(CallTrace, ShowsSpeechTextAsBytesAndAsDecodedFrom932)
{
    struct Case {
        const char* bytes;
        const char* shown;
    };
    const Case cases[] = {
        {"", R"(<> "")"},
        {"abc", R"(<61 62 63> "abc")"},
        {"\x83\x65\x83\x58\x83\x67", R"(<83 65 83 58 83 67> "テスト")"},
        {"\xb1\xb2", R"(<b1 b2> "ｱｲ")"},   // half-width katakana
        {"\x87\x40", R"(<87 40> "①")"},    // an NEC special character
        {"\xff" "a", R"(<ff 61> "�a")"},  // not a character of 932
        {"a\x82", R"(<61 82> "a�")"},      // cut off after a lead byte
        {"\"\\\n\t", R"(<22 5c 0a 09> "\"\\\u000a\u0009")"},
    };
    Traced t(RECORDER_PATH);
    for (const Case& c : cases)
        t.engine.Speech(1, c.bytes);
    t.engine.Speech(1, nullptr);

    const auto lines = t.lines();
    ASSERT_THAT(lines, SizeIs(std::size(cases) + 1));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THAT(lines[i], HasSubstr(std::string(" TARV_Speech(1, ") + cases[i].shown + ") ")) << i;
    EXPECT_THAT(lines.back(), HasSubstr(" TARV_Speech(1, NULL) "));
}

TEST(CallTrace, ShowsAMissingEntryPointAsMissing)
{
    Traced t(RECORDER_WITHOUT_SETPITCH_PATH);
    t.engine.SetPitch(0, 100);
    t.engine.SetPitch(1, 200);
    t.engine.SetSpeed(0, 300);
    EXPECT_THAT(t.lines(), ElementsAre(MatchesRegex(stamp + R"(TARV_SetPitch\(0, 100\) missing$)"),
                                       MatchesRegex(stamp + R"(TARV_SetPitch\(1, 200\) missing$)"),
                                       MatchesRegex(stamp + R"(TARV_SetSpeed\(0, 300\) = 1)" + took)));
}

// Exactly the calls that held their caller longer than a frame are marked.
TEST(CallTrace, MarksACallThatHeldTheCallerAsSlow)
{
    Traced t(SPEECH_BLOCKS_PATH);
    t.engine.Open(0);
    t.engine.Speech(0, "a");
    t.engine.Stop();
    const auto lines = t.lines();
    ASSERT_THAT(lines, SizeIs(3));
    EXPECT_THAT(lines[1], MatchesRegex(stamp + R"(TARV_Speech\(0, <61> "a"\) [0-9]+ us SLOW$)"));
    const std::regex micros(R"( ([0-9]+) us( SLOW)?$)");
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, micros)) << line;
        EXPECT_EQ(match[2].matched, std::stoll(match[1]) > 16000) << line;
    }
    std::smatch match;
    ASSERT_TRUE(std::regex_search(lines[1], match, micros));
    EXPECT_GE(std::stoll(match[1]), 1000000);
}

TEST(CallTrace, NamesAnotherThreadByItsId)
{
    Traced t(RECORDER_PATH);
    long id = 0;
    std::thread([&] {
        id = syscall(SYS_gettid);
        t.engine.GetSpeed(0);
    }).join();
    t.engine.GetSpeed(1);
    EXPECT_THAT(t.lines(), ElementsAre(MatchesRegex("^[0-9.]+ " + std::to_string(id) + " TARV_GetSpeed\\(0\\) .*"),
                                       MatchesRegex(stamp + "TARV_GetSpeed\\(1\\) .*")));
}

// A call from another thread while one is under way: each call still ends
// up on a line of its own, whole.
TEST(CallTrace, KeepsOverlappingCallsOnLinesOfTheirOwn)
{
    Traced t(SPEECH_BLOCKS_PATH);
    std::thread speaker([&] { t.engine.Speech(0, "a"); });
    // Wait, with a bound, until the speech's line has been begun.
    for (int i = 0; i < 500 && t.text().find("TARV_Speech") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    t.engine.GetPitch(0);
    speaker.join();

    const auto lines = t.lines();
    ASSERT_THAT(lines, SizeIs(3)) << t.text();
    EXPECT_THAT(lines[0], MatchesRegex(R"(^[0-9.]+ [0-9]+ TARV_Speech\(0, <61> "a"\)$)")); // cut
    EXPECT_THAT(lines[1], MatchesRegex(stamp + R"(TARV_GetPitch\(0\) = 16384)" + took));
    EXPECT_THAT(lines[2], MatchesRegex(R"(^[0-9.]+ [0-9]+ TARV_Speech\(0, <61> "a"\) [0-9]+ us SLOW$)"));
    EXPECT_EQ(lines[0].substr(0, lines[0].find(')')), lines[2].substr(0, lines[2].find(')')));
}

// A library that crashes takes the process with it, but the trace on disk
// already names the call it crashed in.
TEST(CallTrace, LeavesTheCrashingCallsNameBehind)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = testing::TempDir() + "trace-crash";
    std::filesystem::remove(path);
    EXPECT_EXIT(
        {
            std::string reason;
            std::FILE* file = CallTrace::openFile(path, reason);
            CallTrace trace;
            trace.addOutput(file, CallTrace::Format::text);
            SpeechEngine engine;
            if (!engine.load(CRASHES_IN_SPEECH_PATH))
                std::_Exit(2);
            engine.setTrace(&trace);
            // Die of the signal itself, even where a sanitizer would catch it.
            std::signal(SIGSEGV, SIG_DFL);
            engine.Open(0);
            engine.Speech(1, "\x82\xa0");
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
    const std::string text = readFile(path);
    const auto lines = linesOf(text);
    ASSERT_THAT(lines, SizeIs(2)) << text;
    EXPECT_THAT(lines[0], MatchesRegex(stamp + R"(TARV_Open\(0\) = 1)" + took));
    EXPECT_THAT(lines[1], MatchesRegex(stamp + R"(TARV_Speech\(1, <82 a0> "あ"\)$)"));
    EXPECT_THAT(text, Not(EndsWith("\n")));
    std::filesystem::remove(path);
}

// The same calls in JSON Lines: one object a line, with the same fields.
TEST(CallTrace, WritesJsonLines)
{
    Traced t(RECORDER_WITHOUT_SETPITCH_PATH, CallTrace::Format::json);
    t.engine.Open(0);
    t.engine.Speech(0, "\x82\xa0\"");
    t.engine.SetPitch(0, 7);
    t.engine.Stop();
    const std::string ms = R"(^\{"ms":[0-9]+\.[0-9]{3},"thread":"main",)";
    EXPECT_THAT(
        t.lines(),
        ElementsAre(MatchesRegex(ms + R"("entry":"TARV_Open","args":\[0\],"result":1,"us":[0-9]+,"slow":false\}$)"),
                    MatchesRegex(ms + R"("entry":"TARV_Speech","args":\[0,\{"bytes":3,"hex":"82 a0 22",)"
                                      R"("text":"あ\\""\}\],"us":[0-9]+,"slow":false\}$)"),
                    MatchesRegex(ms + R"("entry":"TARV_SetPitch","args":\[0,7\],"missing":true\}$)"),
                    MatchesRegex(ms + R"("entry":"TARV_Stop","args":\[\],"us":[0-9]+,"slow":false\}$)")));
}

// An output may show only the start of a long text, without cutting a
// double-byte character in two, and says how long the whole was.
TEST(CallTrace, ShowsOnlyTheStartOfALongTextWhereAsked)
{
    CallTrace trace;
    trace.keepInMemory(5);
    SpeechEngine engine;
    ASSERT_TRUE(engine.load(RECORDER_PATH)) << engine.error();
    engine.setTrace(&trace);
    engine.Speech(0, "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd");
    engine.Speech(0, "abc");
    const std::string cut = R"(TARV_Speech\(0, <82 b1 82 f1 \.\.\.> "こん" \(10 bytes\)\))";
    const std::string whole = R"(TARV_Speech\(0, <61 62 63> "abc"\))";
    EXPECT_THAT(linesOf(trace.kept()),
                ElementsAre(MatchesRegex(stamp + cut + took), MatchesRegex(stamp + whole + took)));
}

// A watchdog reads the memory copy while the thread that writes the trace
// is stuck on a file nobody reads: it gets the lines so far, the stuck
// call's start among them, without waiting on the writer.
TEST(CallTrace, KeptLinesAreReadWhileAWriterIsStuck)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Filled to the brim: the trace's next write to it blocks.
    const int flags = fcntl(ends[1], F_GETFL);
    fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    size_t filled = 0;
    for (ssize_t n; (n = ::write(ends[1], block.data(), block.size())) > 0;)
        filled += static_cast<size_t>(n);
    fcntl(ends[1], F_SETFL, flags);
    std::FILE* stuck = fdopen(ends[1], "wb");
    ASSERT_NE(stuck, nullptr);

    CallTrace trace;
    trace.keepInMemory();
    trace.addOutput(stuck, CallTrace::Format::text, CallTrace::unlimited, "the stuck pipe");
    const CallTrace::Argument arguments[] = {CallTrace::argument(3)};
    std::atomic<bool> begun{false};
    std::thread writer([&] {
        const CallTrace::Call call = trace.begin("TARV_GetSpeed", arguments);
        begun = true;
        trace.end(call, 50);
    });
    // Bounded: the memory copy is written before the pipe is.
    std::string kept;
    for (int i = 0; i < 1000 && kept.find("TARV_GetSpeed(3)") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kept = trace.kept();
    }
    const std::string onItsThread = R"(^[0-9]+\.[0-9]{3} [0-9]+ )";
    EXPECT_THAT(kept, MatchesRegex(onItsThread + R"(TARV_GetSpeed\(3\))"));
    EXPECT_FALSE(begun) << "the writer was to be stuck on the pipe";

    // Drained, the writer goes on and ends its line.
    std::string drained(filled + 4096, '\0');
    for (size_t read = 0; read < filled;) {
        const ssize_t n = ::read(ends[0], drained.data(), drained.size());
        if (n <= 0)
            break;
        read += static_cast<size_t>(n);
    }
    writer.join();
    EXPECT_THAT(linesOf(trace.kept()), ElementsAre(MatchesRegex(onItsThread + R"(TARV_GetSpeed\(3\) = 50)" + took)));
    std::fclose(stuck);
    close(ends[0]);
}

// Tracing stops as it started, and an untraced engine writes nothing.
TEST(CallTrace, StopsWhenTakenAway)
{
    Traced t(RECORDER_PATH);
    t.engine.GetSpeed(0);
    t.engine.setTrace(nullptr);
    t.engine.GetSpeed(1);
    EXPECT_THAT(t.lines(), ElementsAre(HasSubstr("TARV_GetSpeed(0)")));
}

// A trace that cannot be written is written to no more, and its first
// failure is kept, naming the file: a full disk, or a reader gone.
TEST(CallTrace, KeepsTheFirstWriteFailure)
{
    std::signal(SIGPIPE, SIG_IGN); // as the program has it
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    std::FILE* readerGone = fdopen(ends[1], "wb");
    std::string reason;
    std::FILE* full = CallTrace::openFile("/dev/full", reason);
    ASSERT_NE(full, nullptr) << reason;
    const struct {
        std::FILE* file;
        std::string name;
        std::string failure;
    } cases[] = {
        {full, "", "/dev/full: No space left on device"},
        {readerGone, "the reader", "the reader: Broken pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        CallTrace trace;
        trace.addOutput(c.file, CallTrace::Format::text, CallTrace::unlimited, c.name);
        SpeechEngine engine;
        ASSERT_TRUE(engine.load(RECORDER_PATH)) << engine.error();
        engine.setTrace(&trace);
        EXPECT_FALSE(trace.failed());
        EXPECT_EQ(trace.failure(), "");
        engine.GetSpeed(0);
        EXPECT_TRUE(trace.failed());
        EXPECT_EQ(trace.failure(), c.failure);
        engine.GetSpeed(1);
        EXPECT_EQ(trace.failure(), c.failure);
        CallTrace::close(c.file);
    }
}

// A library that puts its own handlers in place of the tool's: the binding
// puts the tool's back after the call, tells once per signal, and notes it
// in the trace each time.
TEST(CallTrace, NotesALibraryThatReplacedTheToolsSignalHandlers)
{
    struct sigaction own {};
    own.sa_handler = [](int) {};
    sigemptyset(&own.sa_mask);
    struct sigaction before[3];
    const int numbers[] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i)
        sigaction(numbers[i], &own, &before[i]);
    std::signal(SIGPIPE, SIG_IGN); // as the program has it

    Traced t(OWN_SIGNAL_HANDLERS_PATH);
    std::vector<std::string> told;
    t.engine.keepSignalHandlers([&](const std::string& message) { told.push_back(message); });
    t.engine.Open(0);
    t.engine.Open(0);
    for (const int number : numbers) {
        struct sigaction now {};
        sigaction(number, nullptr, &now);
        EXPECT_EQ(now.sa_handler, own.sa_handler) << number;
    }
    EXPECT_THAT(told, ElementsAre(HasSubstr("TARV_Open replaced the tool's handler of SIGTERM; "),
                                  HasSubstr("of SIGINT; "), HasSubstr("of SIGHUP; "), HasSubstr("of SIGPIPE; ")));
    const auto lines = t.lines();
    ASSERT_THAT(lines, SizeIs(10));
    EXPECT_THAT(lines[0], MatchesRegex(stamp + R"(TARV_Open\(0\) = 1)" + took));
    EXPECT_THAT(lines[1], MatchesRegex(stamp + "# TARV_Open replaced the tool's handler of SIGTERM; the tool put its own back$"));
    EXPECT_THAT(lines[5], MatchesRegex(stamp + R"(TARV_Open\(0\) = 1)" + took));
    EXPECT_THAT(lines[9], HasSubstr("# TARV_Open replaced the tool's handler of SIGPIPE;"));
    for (int i = 0; i < 3; ++i)
        sigaction(numbers[i], &before[i], nullptr);
    std::signal(SIGPIPE, SIG_DFL);
}

TEST(CallTrace, TellsWhyATraceFileCannotBeOpened)
{
    std::string reason;
    EXPECT_EQ(CallTrace::openFile("/nonexistent-folder/trace", reason), nullptr);
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_EQ(CallTrace::openFile("-", reason), stderr);
}

} // namespace
