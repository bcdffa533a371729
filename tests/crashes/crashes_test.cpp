// SPDX-License-Identifier: GPL-3.0-or-later
#include "crashes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using crashes::Place;

// The wording for one place is built in a 256-byte buffer from offset 0. appendPlace returns the
// new end offset, and that offset becomes the string's length, so no terminator is relied on.
std::string place(Place where, const char* call = "TARV_Speech(0, short text)")
{
    char text[256];
    return std::string(text, crashes::appendPlace(text, sizeof text, 0, where, call));
}

TEST(Crashes, AppendCutsShortAndKeepsTheTextEnded)
{
    // Eight bytes hold seven characters and the terminator. "tarvw" takes 5, only 2 characters of
    // "-check" fit, and the returned offset stops at 7 instead of 11.
    char text[8];
    size_t at = crashes::append(text, sizeof text, 0, "tarvw");
    at = crashes::append(text, sizeof text, at, "-check");
    EXPECT_EQ(at, 7u);
    EXPECT_STREQ(text, "tarvw-c");
    // With a buffer of size 0 there is no room for anything, and the offset stays 0.
    EXPECT_EQ(crashes::append(text, 0, 0, "nothing"), 0u);
}

std::string number(long long value)
{
    // 32 bytes are more than the 20 characters of the longest long long, sign included.
    char text[32];
    return std::string(text, crashes::appendNumber(text, sizeof text, 0, value));
}

TEST(Crashes, AppendNumberWritesEveryLongLongInDecimal)
{
    // The cases cover zero, one digit, several digits and negatives, then both ends of the range.
    EXPECT_EQ(number(0), "0");
    EXPECT_EQ(number(7), "7");
    EXPECT_EQ(number(4242), "4242");
    EXPECT_EQ(number(-1), "-1");
    EXPECT_EQ(number(-305), "-305");
    EXPECT_EQ(number(std::numeric_limits<long long>::max()), "9223372036854775807");
    // Its magnitude is one more than the largest long long's.
    EXPECT_EQ(number(std::numeric_limits<long long>::min()), "-9223372036854775808");
}

TEST(Crashes, AppendNumberFollowsTheTextAndCutsShortInATooSmallBuffer)
{
    char path[32];
    // Appends chain by passing each returned offset to the next call: "/proc/" ends at 6, the five
    // digits at 11 and "/comm" at 16.
    size_t at = crashes::append(path, sizeof path, 0, "/proc/");
    at = crashes::appendNumber(path, sizeof path, at, 31337);
    at = crashes::append(path, sizeof path, at, "/comm");
    EXPECT_EQ(std::string(path, at), "/proc/31337/comm");
    EXPECT_EQ(at, 16u);

    char small[4];
    // Only three characters fit before the terminator, so -123456 stops after "-12" and the call
    // returns 3.
    EXPECT_EQ(crashes::appendNumber(small, sizeof small, 0, -123456), 3u);
    EXPECT_STREQ(small, "-12");
    // With the buffer already full, a further append returns the same offset and leaves the text
    // as it was.
    EXPECT_EQ(crashes::appendNumber(small, sizeof small, 3, 9), 3u);
    EXPECT_STREQ(small, "-12");
    char none[1] = {'x'};
    // A one-byte buffer still receives its terminator, which replaces the 'x'.
    EXPECT_EQ(crashes::appendNumber(none, sizeof none, 0, 5), 0u);
    EXPECT_EQ(none[0], '\0');
    EXPECT_EQ(crashes::appendNumber(none, 0, 0, 5), 0u);
}

// The call text appears only in the three places tied to a call. Loading and the two outside
// places take none.
TEST(Crashes, EachPlaceIsWorded)
{
    EXPECT_EQ(place(Place::loading), "while being loaded (in code it runs as it loads)");
    EXPECT_EQ(place(Place::inCall), "in TARV_Speech(0, short text)");
    EXPECT_EQ(place(Place::onOwnThreadDuringCall),
              "on a thread of its own while TARV_Speech(0, short text) was under way");
    EXPECT_EQ(place(Place::duringCall), "while TARV_Speech(0, short text) was under way");
    EXPECT_EQ(place(Place::outside), "outside any call into it");
    EXPECT_EQ(place(Place::outsideOnOwnThread), "outside any call into it, on a thread of its own");
}

#if !defined(_WIN32)

// A linear search, so it works on any of the signal arrays whatever their order.
bool contains(const auto& set, int number) { return std::find(std::begin(set), std::end(set), number) != std::end(set); }

TEST(CrashSignals, TheNamesAreTheCLibrarysButForSigio)
{
    // Every classic signal from 1 to 31 must have an abbreviation, and it must be the C library's
    // own name with "SIG" in front.
    for (int number = 1; number < 32; ++number) {
        const char* ours = crashes::abbreviation(number);
        ASSERT_NE(ours, nullptr) << number;
        // The C library calls it by its other name.
        const std::string theirs = number == SIGIO ? "IO" : sigabbrev_np(number);
        EXPECT_EQ(std::string(ours), "SIG" + theirs) << number;
    }
    // A real-time signal has no abbreviation, so shortName falls back to "signal" and the number.
    // A classic signal gets its abbreviation.
    EXPECT_EQ(crashes::abbreviation(SIGRTMIN), nullptr);
    EXPECT_EQ(crashes::shortName(SIGRTMIN), "signal " + std::to_string(SIGRTMIN));
    EXPECT_EQ(crashes::shortName(SIGSEGV), "SIGSEGV");
}

TEST(CrashSignals, EverySignalTheToolHandlesHasAMeaning)
{
    // Signals from all four sets are gathered, repeats included, since guarded shares members with
    // the others.
    std::vector<int> all(std::begin(crashes::faults), std::end(crashes::faults));
    all.insert(all.end(), std::begin(crashes::unused), std::end(crashes::unused));
    all.insert(all.end(), std::begin(crashes::closing), std::end(crashes::closing));
    all.insert(all.end(), std::begin(crashes::guarded), std::end(crashes::guarded));
    for (const int number : all) {
        const std::string name = crashes::signalName(number);
        // rfind from position 0 is a prefix test. Each full name must start with the abbreviation
        // and " (" and end with ")", with the meaning in between.
        EXPECT_EQ(name.rfind(crashes::abbreviation(number) + std::string(" ("), 0), 0u) << name;
        EXPECT_EQ(name.back(), ')') << name;
    }
    EXPECT_EQ(crashes::signalName(SIGSEGV), "SIGSEGV (invalid memory access)");
    // A signal with no abbreviation gets a plain description instead of the "name (meaning)" form.
    EXPECT_EQ(crashes::signalName(SIGRTMIN), "a signal that ends a process");
}

TEST(CrashSignals, TheSetsAreWhatTheirUsersRelyOn)
{
    // These counts pin the sizes of the sets, so adding or dropping a signal fails here as well.
    EXPECT_EQ(std::size(crashes::faults), 7u);
    EXPECT_EQ(std::size(crashes::unused), 10u);
    // The guard keeps the closing signals, SIGPIPE and the faults; nothing else.
    EXPECT_EQ(std::size(crashes::guarded), std::size(crashes::closing) + 1 + std::size(crashes::faults));
    // The count above and these membership checks together tie guarded to the closing signals,
    // SIGPIPE and the faults.
    EXPECT_TRUE(contains(crashes::guarded, SIGPIPE));
    for (const int number : crashes::closing)
        EXPECT_TRUE(contains(crashes::guarded, number)) << number;
    for (const int number : crashes::faults) {
        EXPECT_TRUE(contains(crashes::guarded, number)) << number;
        EXPECT_TRUE(crashes::isFault(number)) << number;
        EXPECT_FALSE(contains(crashes::unused, number)) << number;
    }
    // unused is kept apart from both the faults and the guarded set.
    for (const int number : crashes::unused) {
        EXPECT_FALSE(crashes::isFault(number)) << number;
        EXPECT_FALSE(contains(crashes::guarded, number)) << number;
    }
    // A person's, at a terminal, and the signals the tool itself uses.
    for (const int number : {SIGQUIT, SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD, SIGKILL}) {
        // Signals a person sends and the ones the tool itself uses must never be treated as
        // unused, nor as faults.
        EXPECT_FALSE(contains(crashes::unused, number)) << number;
        EXPECT_FALSE(crashes::isFault(number)) << number;
    }
}

// Words the process's end for one signal, with a fixed library path and call. reportRan tells
// whether the tool's own report got to run.
std::string signalEnd(int number, Place where, bool reportRan)
{
    char text[1024];
    return std::string(text, crashes::appendSignalEnd(text, sizeof text, 0, "/tmp/libtarvw.so", number, where,
                                                      "TARV_Speech(0, short text)", reportRan));
}

TEST(CrashSignals, ASignalsEndIsWordedOnce)
{
    // A fault inside a call reads "crashed in", followed by the signal's full name.
    EXPECT_EQ(signalEnd(SIGSEGV, Place::inCall, true),
              "The speech library /tmp/libtarvw.so crashed in TARV_Speech(0, short text): SIGSEGV (invalid memory "
              "access). tarvw-check ends by that signal.");
    // A signal that is not a fault reads "ended tarvw-check", and one from the unused set adds
    // that nothing of the tool's uses it.
    EXPECT_EQ(signalEnd(SIGALRM, Place::outside, true),
              "The speech library /tmp/libtarvw.so ended tarvw-check outside any call into it: SIGALRM (a timer's "
              "alarm), which nothing of the tool's uses. tarvw-check ends by that signal.");
    // When the report could not run for a fault, the possible reasons are inserted before the
    // closing sentence.
    EXPECT_EQ(signalEnd(SIGSEGV, Place::duringCall, false),
              "The speech library /tmp/libtarvw.so crashed while TARV_Speech(0, short text) was under way: SIGSEGV "
              "(invalid memory access), where the tool's own report could not run (on a thread of the library's, "
              "or with the signal blocked or its handler changed). tarvw-check ends by that signal.");
    // Not a fault: the report that could not run changes nothing of its words.
    EXPECT_EQ(signalEnd(SIGUSR1, Place::outside, false), signalEnd(SIGUSR1, Place::outside, true));
}

TEST(CrashSignals, ASignalAnotherProcessSentNamesTheSender)
{
    char text[512];
    // When given a process id and a command name, the message shows both.
    crashes::appendSentBy(text, sizeof text, 0, SIGTERM, 4242, "kill");
    EXPECT_STREQ(text, "tarvw-check ends by SIGTERM (terminate), sent by process 4242 (kill); not the speech "
                       "library's doing.");
    // A process id of 0 and an empty name fall back to "another process".
    crashes::appendSentBy(text, sizeof text, 0, SIGUSR1, 0, "");
    EXPECT_STREQ(text, "tarvw-check ends by SIGUSR1 (a signal of a program's own choosing), sent by another "
                       "process; not the speech library's doing.");
}

TEST(CrashSignals, DieOfEndsTheProcessByTheSignalEvenWhenBlocked)
{
    // The block runs in a death-test child that blocks every signal first, so dieOf must still end
    // that child by SIGUSR2 itself.
    EXPECT_EXIT(
        {
            sigset_t all;
            sigfillset(&all);
            sigprocmask(SIG_BLOCK, &all, nullptr);
            crashes::dieOf(SIGUSR2);
        },
        testing::KilledBySignal(SIGUSR2), "");
    // One whose default is not to end a process: as a shell reports one.
    EXPECT_EXIT(crashes::dieOf(SIGCHLD), testing::ExitedWithCode(128 + SIGCHLD), "");
}

#else

TEST(CrashExceptions, AKnownExceptionIsNamedWithItsMeaning)
{
    // A known code is shown in hex, with its meaning in parentheses.
    EXPECT_EQ(crashes::exceptionName(0xC0000005), "exception 0xC0000005 (access violation)");
    EXPECT_EQ(crashes::exceptionName(0xC00000FD), "exception 0xC00000FD (stack overflow)");
    // exceptionMeaning returns only the meaning, as a C string.
    EXPECT_STREQ(crashes::exceptionMeaning(0xC0000006),
                 "in-page error: memory that is not there, such as a file cut short");
}

TEST(CrashExceptions, AnUnknownOneIsStillAnException)
{
    // An unknown code has no meaning, so exceptionName uses a generic one but still shows the hex
    // code.
    EXPECT_EQ(crashes::exceptionMeaning(0xC0001234), nullptr);
    EXPECT_EQ(crashes::exceptionName(0xC0001234), "exception 0xC0001234 (an exception nobody handled)");
}

TEST(CrashExceptions, AnExceptionsEndIsWordedOnce)
{
    char text[512];
    // Unlike a signal's end, an exception's end finishes with the exit status, 1, since the
    // process does not end by a signal.
    crashes::appendExceptionEnd(text, sizeof text, 0, "C:\\tarvw.dll", 0xC0000005, Place::inCall,
                                "TARV_Speech(0, short text)");
    EXPECT_STREQ(text, "The speech library C:\\tarvw.dll crashed in TARV_Speech(0, short text): exception "
                       "0xC0000005 (access violation). tarvw-check ended with status 1.");
}

#endif

} // namespace
