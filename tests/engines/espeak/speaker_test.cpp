// SPDX-License-Identifier: GPL-3.0-or-later
// The speech thread and its preparation, with a core that takes as long to
// load as the test says: Close never waits for a library being loaded.
#include "sound_output.h"
#include "speaker.h"
#include "speech_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Counts what it is given; says nothing.
class CountingOutput : public SoundOutput {
public:
    explicit CountingOutput(std::atomic<int>& utterances)
        : utterances_(utterances)
    {
    }
    bool begin(uint64_t, int, int) override { return true; }
    bool write(const int16_t*, size_t) override { return true; }
    void end(bool) override { ++utterances_; }

private:
    std::atomic<int>& utterances_;
};

class SilentCore : public SpeechCore {
public:
    void prepare(const std::function<bool()>&) override {}
    bool ready() const override { return true; }
    int sampleRate() const override { return 22050; }
    std::unique_ptr<SoundOutput> soundDevice() override { return nullptr; }
    bool speak(std::string_view, int, const VoiceSettings&, SoundOutput& output, const std::function<bool()>&) override
    {
        const int16_t frame[2] = {};
        return output.write(frame, 1);
    }
};

// A core whose loading holds until released, as a dlopen does that a busy
// machine starves.
struct SlowLoad {
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    std::atomic<bool> entered{false};
    std::atomic<bool> done{false};

    Speaker::CoreLoader loader()
    {
        return [this] {
            entered = true;
            release.wait();
            done = true;
            return std::unique_ptr<SpeechCore>(std::make_unique<SilentCore>());
        };
    }
};

template <class Condition>
bool within(std::chrono::milliseconds bound, Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SpeakerPreparation, CloseDoesNotWaitForACoreBeingLoaded)
{
    std::atomic<int> utterances{0};
    SlowLoad load;
    auto speaker = std::make_unique<Speaker>(std::make_unique<CountingOutput>(utterances), load.loader());
    speaker->speakUtf8(0, "はい");
    ASSERT_TRUE(within(10s, [&] { return load.entered.load(); })) << "a waiting text did not start the preparation";
    // Closed on a thread of its own, so that a Close that waits fails the
    // test instead of hanging it.
    auto closed = std::async(std::launch::async, [&] { speaker.reset(); });
    EXPECT_EQ(closed.wait_for(10s), std::future_status::ready) << "Close waited for the core being loaded";
    load.released.set_value();
    closed.wait();
    ASSERT_TRUE(within(10s, [&] { return load.done.load(); }));
    EXPECT_EQ(utterances, 0) << "an abandoned preparation spoke";
}

TEST(SpeakerPreparation, TheNextOpenSpeaksOnceAnAbandonedPreparationEnds)
{
    std::atomic<int> utterances{0};
    SlowLoad first;
    auto closing = std::make_unique<Speaker>(std::make_unique<CountingOutput>(utterances), first.loader());
    closing->speakUtf8(0, "はい");
    ASSERT_TRUE(within(10s, [&] { return first.entered.load(); }));
    closing.reset();

    // espeak-ng's state is the process's: the second core is loaded only
    // after the first, abandoned, is done.
    std::atomic<bool> loadedAfterTheFirst{false};
    std::atomic<int> spoken{0};
    Speaker next(std::make_unique<CountingOutput>(spoken), [&] {
        loadedAfterTheFirst = first.done.load();
        return std::unique_ptr<SpeechCore>(std::make_unique<SilentCore>());
    });
    next.speakUtf8(0, "はい");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(spoken, 0) << "spoke while another preparation was in progress";
    first.released.set_value();
    ASSERT_TRUE(within(10s, [&] { return spoken.load() == 1; })) << "the next Open never spoke";
    EXPECT_TRUE(loadedAfterTheFirst);
    EXPECT_EQ(utterances, 0);
}

TEST(SpeakerPreparation, CloseBeforeAnyTextLoadsNothing)
{
    std::atomic<int> utterances{0};
    SlowLoad load;
    load.released.set_value();
    {
        Speaker speaker(std::make_unique<CountingOutput>(utterances), load.loader());
    }
    // Closed within the wait for the window: the preparation never begins.
    std::this_thread::sleep_for(Speaker::preparationDelay + 100ms);
    EXPECT_FALSE(load.entered);
}

} // namespace
