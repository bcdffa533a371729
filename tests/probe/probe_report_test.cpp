// SPDX-License-Identifier: GPL-3.0-or-later
// The probe's pieces that need no library: what it hears in a stretch of
// sound, how it writes numbers, and what it says of a process it lost.
#include "channel_protocol.h"
#include "report.h"
#include "script.h"
#include "sound_analysis.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Samples per second for every buffer built here; the analysis returns positions as sample indices
// at this rate, so 0.1 s is sample 2205.
constexpr int rate = 22050;

// silence, then a sine of hz at amplitude (of full scale) for seconds, then silence
std::vector<int16_t> tone(double hz, double amplitude, double seconds, double before = 0.1, double after = 0.1)
{
    // The leading silence is cut to whole samples, so the default 0.1 s gives 2205 zeros.
    std::vector<int16_t> samples(static_cast<size_t>(before * rate), 0);
    const auto count = static_cast<size_t>(seconds * rate);
    // Each sample is the sine at time i / rate, scaled by 32767 times amplitude and rounded, so
    // amplitude 0.5 peaks near 16384 and never reaches full scale.
    for (size_t i = 0; i < count; ++i)
        samples.push_back(static_cast<int16_t>(
            std::lround(32767 * amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate))));
    // The trailing silence is added by growing the vector with zeros, so a 0.5 s tone with the
    // defaults fills samples 2205 to 13230 of 15435.
    samples.resize(samples.size() + static_cast<size_t>(after * rate), 0);
    return samples;
}

// Every tone starts after 0.1 s and ends at 0.6 s, so first and last must fall near samples 2205
// and 13230, within 0.002 s (about 44 samples).
TEST(SoundAnalysis, FindsPitchLevelAndExtentOfATone)
{
    struct Case {
        double hz, amplitude;
    };
    // Across the range looked for, low voices included, where a multiple of
    // the period would also repeat well.
    for (const Case c : {Case{65, 0.5}, Case{98, 0.1}, Case{150, 0.25}, Case{311, 0.5}, Case{880, 0.05}}) {
        SCOPED_TRACE(c.hz);
        const std::vector<int16_t> samples = tone(c.hz, c.amplitude, 0.5);
        const probe::SoundFigures figures = probe::analyseSound(samples, rate, 64);
        ASSERT_TRUE(figures.pitchHz);
        // The pitch must be within 1 % of the tone, so 65 Hz passes only between 64.35 and 65.65;
        // a pitch found at a multiple of the period would fall far outside that.
        EXPECT_NEAR(*figures.pitchHz, c.hz, c.hz * 0.01);
        ASSERT_TRUE(figures.levelDb);
        // A sine's RMS is 3 dB below its peak.
        EXPECT_NEAR(*figures.levelDb, 20 * std::log10(c.amplitude) - 3.01, 0.3);
        ASSERT_TRUE(figures.first && figures.last);
        EXPECT_NEAR(static_cast<double>(*figures.first), 0.1 * rate, 0.002 * rate);
        EXPECT_NEAR(static_cast<double>(*figures.last), 0.6 * rate, 0.002 * rate);
        // The loudest case peaks at half scale, so no sample may count as clipped.
        EXPECT_EQ(figures.clipped, 0u);
    }
}

TEST(SoundAnalysis, SilenceAndNoiseHaveNoPitch)
{
    // One second of zeros: nothing sounds, so there is no first sample, no level and no pitch.
    const std::vector<int16_t> silence(rate, 0);
    const probe::SoundFigures quiet = probe::analyseSound(silence, rate, 64);
    EXPECT_FALSE(quiet.first);
    EXPECT_FALSE(quiet.levelDb);
    EXPECT_FALSE(quiet.pitchHz);

    std::vector<int16_t> noise(rate);
    uint32_t state = 12345;
    for (int16_t& sample : noise) {
        // A linear congruential step from a fixed seed, so the noise is the same on every run.
        state = state * 1664525u + 1013904223u;
        // The top 16 bits are moved to centre on zero and quartered, so the noise lies within
        // about −8192 to 8191.
        sample = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768) / 4;
    }
    const probe::SoundFigures heard = probe::analyseSound(noise, rate, 64);
    // The noise is loud enough to have a level but has no repeating period, so no pitch may be
    // given.
    EXPECT_TRUE(heard.levelDb);
    EXPECT_FALSE(heard.pitchHz);
}

// A voice's stretches against noise, and the pauses between them, as the
// probe's listening uses them to tell speech and to end an utterance.
TEST(SoundAnalysis, VoicedShareAndLongestPause)
{
    // Half a second of the same seeded noise as in the test before.
    std::vector<int16_t> noise(rate / 2);
    uint32_t state = 12345;
    for (int16_t& sample : noise) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768) / 4;
    }
    // Three stretches of a voice, 150 ms and then 400 ms apart.
    std::vector<int16_t> speech = tone(150, 0.3, 0.3, 0.1, 0.15);
    // The first stretch ends with 150 ms of silence; this one starts at once and leaves 400 ms
    // after itself, the longest pause expected.
    const std::vector<int16_t> rest = tone(150, 0.3, 0.3, 0, 0.4);
    speech.insert(speech.end(), rest.begin(), rest.end());
    // The last stretch ends in 100 ms of silence, shorter than 400 ms, so the expected longest
    // pause stays 400 ms.
    const std::vector<int16_t> more = tone(150, 0.3, 0.3, 0, 0.1);
    speech.insert(speech.end(), more.begin(), more.end());
    struct Case {
        const char* name;
        const std::vector<int16_t>& samples;
        double leastVoiced, mostVoiced, pauseMs;
    };
    // Noise may count as voiced for at most 5 % with no pause; the voice for at least 90 %, its
    // 400 ms pause found within 15 ms. Case holds a reference, so both vectors must outlive the
    // loop, as they do.
    for (const Case& c : {Case{"noise", noise, 0.0, 0.05, 0.0}, Case{"a voice", speech, 0.9, 1.0, 400.0}}) {
        SCOPED_TRACE(c.name);
        const probe::SoundFigures figures = probe::analyseSound(c.samples, rate, 64);
        EXPECT_GE(figures.voicedShare, c.leastVoiced);
        EXPECT_LE(figures.voicedShare, c.mostVoiced);
        EXPECT_NEAR(figures.longestPauseMs, c.pauseMs, 15);
        // The cheap look finds the same extent and pauses, no pitch.
        const probe::SoundFigures extent = probe::soundExtent(c.samples, rate, 64);
        // soundExtent must agree exactly with analyseSound on start, end and longest pause, while
        // leaving pitch unset.
        EXPECT_EQ(extent.first, figures.first);
        EXPECT_EQ(extent.last, figures.last);
        EXPECT_EQ(extent.longestPauseMs, figures.longestPauseMs);
        EXPECT_FALSE(extent.pitchHz);
    }
}

TEST(SoundAnalysis, TheSoundingLengthIgnoresAGapInTheSound)
{
    // Twelve syllables of 130 ms, 30 ms apart; then the same with a 500 ms
    // gap half-way, as a player starved on a busy machine leaves one.
    std::vector<int16_t> even, starved;
    // Each syllable is 130 ms of tone and 30 ms of silence, 160 ms in all, so twelve span 1.92 s.
    for (int syllable = 0; syllable < 12; ++syllable) {
        const std::vector<int16_t> one = tone(150, 0.3, 0.13, 0, 0.03);
        even.insert(even.end(), one.begin(), one.end());
        starved.insert(starved.end(), one.begin(), one.end());
        // After the sixth syllable, rate / 2 zeros add 11025 samples, exactly 500 ms, to the
        // starved copy only.
        if (syllable == 5)
            starved.resize(starved.size() + rate / 2, 0);
    }
    const probe::SoundFigures a = probe::analyseSound(even, rate, 64);
    const probe::SoundFigures b = probe::analyseSound(starved, rate, 64);
    ASSERT_TRUE(a.first && a.last && b.first && b.last);
    // The starved extent must be longer by the gap: the difference in samples times 1000 / 22050
    // should be 500 ms within 1 ms.
    EXPECT_NEAR(static_cast<double>(*b.last - *b.first - (*a.last - *a.first)) * 1000.0 / rate, 500, 1);
    // The sounding length counts only tone, 12 × 130 = 1560 ms, allowing 3 ms per syllable.
    EXPECT_NEAR(a.soundingMs, 12 * 130, 12 * 3);
    // The 500 ms gap must not add to the sounding length, which stays within 3 ms of the even
    // version.
    EXPECT_NEAR(b.soundingMs, a.soundingMs, 3);
    // Half the syllables' length, the same gaps: half the sound.
    std::vector<int16_t> faster;
    for (int syllable = 0; syllable < 12; ++syllable) {
        // 65 ms tones with 15 ms after each give 12 × 65 = 780 ms of tone, half of 1560.
        const std::vector<int16_t> one = tone(150, 0.3, 0.065, 0, 0.015);
        faster.insert(faster.end(), one.begin(), one.end());
    }
    EXPECT_NEAR(probe::soundExtent(faster, rate, 64).soundingMs / a.soundingMs, 0.5, 0.03);
}

TEST(SoundAnalysis, CountsClippedSamples)
{
    // A sine driven to twice full scale sits at full scale two thirds of the time.
    std::vector<int16_t> samples(rate / 5);
    // The doubled sine is clamped to ±32767; |sin| is at least one half for 120 of every 180
    // degrees, hence two thirds. At 200 Hz the 4410 samples hold 40 whole cycles, about 2940
    // clipped.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(
            std::clamp(2.0 * 32767 * std::sin(2 * std::numbers::pi * 200 * static_cast<double>(i) / rate), -32767.0,
                       32767.0));
    const probe::SoundFigures figures = probe::analyseSound(samples, rate, 64);
    // The clipped count as a share of all samples must be within 0.02 of 2/3.
    EXPECT_NEAR(static_cast<double>(figures.clipped) / static_cast<double>(samples.size()), 2.0 / 3, 0.02);
}

TEST(ChannelProtocol, WhatOneEndWritesTheOtherReads)
{
    namespace protocol = probe::protocol;
    // Each writer is read back by its matching reader; a label with spaces, commas and parentheses
    // must come back whole.
    const auto begun = protocol::readBegin(protocol::beginLine(123456789, "TARV_Speech(0, short text)"));
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->ns, 123456789);
    EXPECT_EQ(begun->label, "TARV_Speech(0, short text)");
    // endLine takes a numeric result and readEnd returns it as text, "-3" here.
    const auto ended = protocol::readEnd(protocol::endLine(5, 7, -3));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->ns, 5);
    EXPECT_EQ(ended->heldNs, 7);
    EXPECT_EQ(ended->result, "-3");
    // An end written with no result reads back with no result, not an empty or zero one.
    EXPECT_FALSE(protocol::readEnd(protocol::endLine(5, 7, std::nullopt))->result);
    // Two thread ids and no processes survive the round trip, in order.
    const protocol::Threads seen = protocol::readThreads(protocol::threadsAnswer({3, 17}, {}));
    EXPECT_EQ(seen.threads, (std::vector<uint64_t>{3, 17}));
    EXPECT_TRUE(seen.processes.empty());
    // An empty name reads back as no name; a decorated name comes back unchanged.
    EXPECT_EQ(protocol::readHas(protocol::hasAnswer("")), std::nullopt);
    EXPECT_EQ(protocol::readHas(protocol::hasAnswer("TARV_Open")), "TARV_Open");
    EXPECT_EQ(protocol::readHas(protocol::hasAnswer("_TARV_Open@4")), "_TARV_Open@4");
}

TEST(ChannelProtocol, AForeignOrForgedLineIsReadWithoutHarm)
{
    namespace protocol = probe::protocol;
    // Only the run's own tag, followed by a space, makes a line the child's.
    EXPECT_EQ(protocol::ownLine("t0a1b ok", "t0a1b"), "ok");
    // A longer tag that merely begins with the run's tag is not the run's tag.
    EXPECT_FALSE(protocol::ownLine("t0a1bx ok", "t0a1b"));
    EXPECT_FALSE(protocol::ownLine("ok", "t0a1b"));
    // The bare tag with nothing after it, not even the space, is refused too.
    EXPECT_FALSE(protocol::ownLine("t0a1b", "t0a1b"));
    // Numbers that are not numbers read as 0 or are left out; nothing throws.
    const auto begun = protocol::readBegin("begin 99999999999999999999999 x");
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->ns, 0);
    EXPECT_EQ(protocol::readEnd("end x y")->heldNs, 0);
    // In a thread list a non-number, an empty item and a negative id are dropped, and nothing
    // after the first space is read, leaving 1 and 4.
    EXPECT_EQ(protocol::readThreads("threads 1,x,,-2,4 junk").threads, (std::vector<uint64_t>{1, 4}));
    // A reader takes only its own keyword: an end line is no begin.
    EXPECT_FALSE(protocol::readBegin("end 1 2 3"));
    // A has line with no name after it reads as no name.
    EXPECT_FALSE(protocol::readHas("has"));
    // A word is a word: "crashed" is no crash.
    EXPECT_EQ(protocol::after("crash SIGSEGV", protocol::crash), "SIGSEGV");
    // A keyword with nothing after it yields an empty text, which differs from no match.
    EXPECT_EQ(protocol::after("copy", protocol::copy), "");
    EXPECT_FALSE(protocol::after("crashed", protocol::crash));
}

TEST(Report, NumbersIgnoreTheLocale)
{
    // A German locale of the test's own, so that no machine needs one
    // generated: its decimal comma is what must not reach the report.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "probe_report_test-locale";
    // The locale is built into a folder of its own under the temporary directory; LOCPATH then
    // makes the C library look for locales there.
    std::filesystem::create_directories(folder);
    const std::string make = "localedef -i de_DE -f UTF-8 " + (folder / "de_DE.UTF-8").string() + " 2>/dev/null";
    // The status is shown only if the locale cannot be set; the assertion below decides.
    const int made = std::system(make.c_str());
    ::setenv("LOCPATH", folder.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "localedef (package locales) made no locale; status " << made;
    // The locale must really give a decimal comma, or the checks below would prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // fixed must write a point whatever the locale.
    EXPECT_EQ(probe::fixed(0.256), "0.256");
    EXPECT_EQ(probe::fixed(1234.5, 1), "1234.5");
    probe::Report report;
    // A row with one measure set and one unset; the unset one must appear as JSON null.
    report.rows.push_back({"open", "TARV_Open(0)", probe::Status::ok, "", {{"ms", 0.256}, {"none", std::nullopt}}});
    const std::string json = probe::jsonReport(report);
    EXPECT_NE(json.find(R"("measures":{"ms":0.256,"none":null})"), std::string::npos) << json;
    // The C locale is restored and the folder removed, so later tests run with a point again.
    std::setlocale(LC_ALL, "C");
    std::filesystem::remove_all(folder);
}

TEST(Report, BytesThatAreNotUtf8StayValidJson)
{
    probe::Report report;
    // Bytes of another encoding, not valid UTF-8.
    report.libraryOutput = "\x82\xb1\x82\xf1 bytes of code page 932\n";
    // The byte count is taken from the raw output, before any replacement.
    report.libraryOutputBytes = report.libraryOutput.size();
    const std::string json = probe::jsonReport(report);
    // The text must begin with U+FFFD, encoded as EF BF BD, in place of the first invalid byte.
    EXPECT_NE(json.find("\"text\":\"\xef\xbf\xbd"), std::string::npos) << json;
    // The raw byte count is written as "bytes" and closes the object.
    EXPECT_NE(json.find("\"bytes\":" + std::to_string(report.libraryOutputBytes) + "}"), std::string::npos) << json;
}

// Where the probe was and how the process went: the report's ending says
// both, in one sentence.
TEST(Checks, GlobsOfOnlyAndSkip)
{
    struct Case {
        const char* pattern;
        const char* id;
        bool matches;
    };
    // '*' matches any run, the empty one included, so "listen." matches "listen.*"; '?' matches
    // exactly one character; without a wildcard the whole id must match, so "open" misses
    // "opened"; "**stop" matches "stop"; and the empty pattern matches only the empty id.
    const Case cases[] = {
        {"listen.*", "listen.volume", true},   {"listen.*", "listen.", true},
        {"listen.*", "listening", false},      {"*", "open", true},
        {"listen.v*e", "listen.volume", true}, {"listen.v*e", "listen.volume_zero", false},
        {"get.?.0", "get.v.0", true},          {"get.?.0", "get.volume.0", false},
        {"open", "open", true},                {"open", "opened", false},
        {"*.stop", "notify.stop", true},       {"**stop", "stop", true},
        {"", "", true},                        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(probe::globMatches(c.pattern, c.id), c.matches) << c.pattern << " against " << c.id;
}

// A listening row's line in --list and the docs gives the threshold its
// check reads: changing the one must change the other.
TEST(Checks, ListeningRowsSayTheThresholdsTheirChecksRead)
{
    namespace L = probe::listening;
    using namespace std::chrono_literals;
    // duration writes whole seconds as "s" and anything else in milliseconds; percent takes a
    // fraction, 0.15 as "15 %"; semitones says "a semitone" only for exactly one.
    EXPECT_EQ(L::duration(1000ms), "1 s");
    EXPECT_EQ(L::duration(700ms), "700 ms");
    EXPECT_EQ(L::percent(0.001), "0.1 %");
    EXPECT_EQ(L::percent(0.15), "15 %");
    EXPECT_EQ(L::semitones(1), "a semitone");
    EXPECT_EQ(L::semitones(1.5), "1.5 semitones");
    std::map<std::string, std::string> about;
    // Maps each check's id to its about text; a lookup of an id with no check inserts an empty
    // text, so the find below fails and names that id.
    for (const probe::Check& check : probe::Probe::checks())
        about[check.id] = check.about;
    // Each pair is a check id and a threshold formatted as its text must show it, so a changed
    // threshold fails here until the text changes with it.
    const std::pair<const char*, std::string> said[] = {
        {"listen.speaks", L::duration(L::firstSoundBound)},
        {"listen.delay", L::duration(L::firstSoundAllowed)},
        {"listen.long", L::duration(L::longTextHeard)},
        {"listen.long", std::to_string(probe::texts::longSentences) + " sentences"},
        {"listen.stop", L::number(L::allowedAfterStopMs) + " ms"},
        {"listen.stop", L::duration(L::stopListened)},
        {"listen.volume", L::number(L::leastLevelDb) + " dB"},
        {"listen.volume", L::percent(L::lowShare) + " to " + L::percent(L::highShare)},
        {"listen.speed", L::percent(L::leastLengthChange)},
        {"listen.pitch", L::semitones(L::leastSemitones)},
        {"listen.clipping", L::percent(L::clippedShare)},
    };
    for (const auto& [id, text] : said)
        EXPECT_NE(about[id].find(text), std::string::npos) << id << ": " << about[id] << " lacks " << text;
}

TEST(Report, JUnitHoldsWhateverTheLibraryWrote)
{
    probe::Report report;
    report.program = "tarvw-check";
    // A library path holding characters XML must escape.
    report.library = "/lib/<odd> & \"name\".so";
    // The message holds a quote, the control byte 0x01, the three markup characters, a byte 0xff
    // and a lead byte 0xc3 with no trail.
    report.rows.push_back({"channel", "the probe's channel", probe::Status::fail, "quoted: \"\x01<&>\xff\xc3\"", {}});
    report.rows.push_back({"get", "start values", probe::Status::info, "skipped: --skip get.*", {}});
    report.rows.push_back({"threads", "threads", probe::Status::warn, "1 still running", {}});
    report.exit = 1;
    const std::string xml = probe::junitReport(report);
    // No control character but the line ends, no byte that is not UTF-8.
    for (const char c : xml)
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << static_cast<int>(c);
    // Quotes and markup become entities, and the control byte, 0xff and the lone lead byte each
    // become one U+FFFD.
    EXPECT_NE(xml.find("message=\"quoted: &quot;\xef\xbf\xbd&lt;&amp;&gt;\xef\xbf\xbd\xef\xbf\xbd&quot;\""),
              std::string::npos)
        << xml;
    // Three rows are three tests: the fail row is the one failure, the info row whose message says
    // skipped the one skip.
    EXPECT_NE(xml.find("tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"1\""), std::string::npos) << xml;
    // The warn row is no failure; its id and message appear as a warning line in system-out.
    EXPECT_NE(xml.find("<system-out>warning: threads: 1 still running</system-out>"), std::string::npos) << xml;
    report.strict = true;
    // Under strict, one more row counts as a failure, giving two.
    EXPECT_NE(probe::junitReport(report).find("failures=\"2\""), std::string::npos);
}

// Bytes a library may write that look like UTF-8 and are not, and
// characters XML 1.0 cannot hold: a JUnit reader refuses the whole file
// for one of them.
TEST(Report, JUnitTakesOnlyWellFormedXmlCharacters)
{
    // Each byte of an ill-formed sequence becomes its own U+FFFD, so three bytes give three and
    // four give four; a well-formed sequence for U+FFFE or U+FFFF becomes a single U+FFFD; valid
    // characters, U+FFFD itself included, pass unchanged.
    const struct {
        const char* name;
        std::string said;
        std::string shown;
    } cases[] = {
        {"an overlong NUL", "a\xe0\x80\x80z", "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz"},
        {"an overlong four-byte A", "\xf0\x80\x81\x81", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"an encoded surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"U+FFFE, no XML character", "\xef\xbf\xbe", "\xef\xbf\xbd"},
        {"U+FFFF, no XML character", "\xef\xbf\xbf", "\xef\xbf\xbd"},
        {"kana and a character past the BMP kept", "\xe3\x81\x82\xf0\x9f\x98\x80", "\xe3\x81\x82\xf0\x9f\x98\x80"},
        {"U+FFFD itself kept", "\xef\xbf\xbd", "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe::Report report;
        report.rows.push_back({"channel", "the probe's channel", probe::Status::fail, "quoted: " + c.said, {}});
        const std::string xml = probe::junitReport(report);
        // The replaced text must stand in the message attribute exactly, with nothing else changed
        // around it.
        EXPECT_NE(xml.find("message=\"quoted: " + c.shown + "\""), std::string::npos) << xml;
    }
}

TEST(Watchdog, SaysHowAndWhereTheProcessWasLost)
{
    using Kind = probe::Ending::Kind;
    using namespace std::chrono_literals;
    // Only status and signalName are read back below: killed has neither, segv carries a signal
    // name, exited the status 3.
    const probe::ChildProcess::Ended killed{std::nullopt, 0, ""};
    const probe::ChildProcess::Ended segv{std::nullopt, 11, "SIGSEGV (invalid memory access)"};
    const probe::ChildProcess::Ended exited{3, 0, ""};
    // In each Loss the first text is the call in progress and the second the one named with
    // "after"; with the first empty the message says "between calls", with both empty "before the
    // library was loaded". A third text of "11 stack-overflow" adds "(stack overflow)". The first
    // flag gives a hang with the timeout in seconds, 250 ms as "0.25 s"; the second a lost
    // channel.
    const struct {
        const char* name;
        probe::watchdog::Loss loss;
        probe::ChildProcess::Ended ended;
        std::chrono::milliseconds timeout;
        Kind kind;
        std::string message;
    } cases[] = {
        {"a call that did not return", {"TARV_Speech(0, short)", "", "", true}, killed, 10s, Kind::hung,
         "TARV_Speech(0, short) did not return within 10 s"},
        {"no answer between calls, a fraction of a second", {"", "TARV_Open(0)", "", true}, killed, 250ms, Kind::hung,
         "the library's process did not answer within 0.25 s"},
        {"a crash in a call", {"TARV_Speech(0, short)", "TARV_Open(0)", "", false}, segv, 10s, Kind::crashed,
         "the library crashed in TARV_Speech(0, short): SIGSEGV (invalid memory access)"},
        {"a crash between calls", {"", "TARV_Open(0)", "", false}, segv, 10s, Kind::crashed,
         "the library crashed between calls, after TARV_Open(0): SIGSEGV (invalid memory access)"},
        {"a crash before loading", {"", "", "", false}, segv, 10s, Kind::crashed,
         "the library crashed before the library was loaded: SIGSEGV (invalid memory access)"},
        {"a stack overflow the child told of", {"TARV_Open(0)", "", "11 stack-overflow", false}, segv, 10s,
         Kind::crashed, "the library crashed in TARV_Open(0): SIGSEGV (invalid memory access) (stack overflow)"},
#if !defined(_WIN32)
        {"an exit in a call", {"TARV_Close()", "TARV_Close()", "", false}, exited, 10s, Kind::exited,
         "the library ended the process with status 3 during TARV_Close()"},
        {"an exit between calls", {"", "TARV_Open(0)", "", false}, exited, 10s, Kind::exited,
         "the library ended the process with status 3 between calls, after TARV_Open(0)"},
#endif
        // The probe ended it, so no signal of the library's is named.
        {"a channel closed in a call", {"TARV_Speech(0, short)", "TARV_Open(0)", "", false, true}, killed, 10s,
         Kind::lost, "the library closed or replaced the probe's channel to its process during TARV_Speech(0, short)"},
        {"a channel closed between calls", {"", "TARV_Open(0)", "", false, true}, killed, 10s, Kind::lost,
         "the library closed or replaced the probe's channel to its process between calls, after TARV_Open(0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // verdict turns the loss, how the process ended and the timeout into one kind and one
        // sentence.
        const probe::Ending ending = probe::watchdog::verdict(c.loss, c.ended, c.timeout);
        EXPECT_EQ(ending.kind, c.kind);
        EXPECT_EQ(ending.message, c.message);
        EXPECT_EQ(ending.call, c.loss.call);
        // The signal name is carried only for a crash and the status only for an exit; every other
        // kind leaves both empty.
        EXPECT_EQ(ending.signal, c.kind == Kind::crashed ? c.ended.signalName : "");
        EXPECT_EQ(ending.status, c.kind == Kind::exited ? c.ended.status : std::nullopt);
    }
}

} // namespace
