// SPDX-License-Identifier: GPL-3.0-or-later
// The listening checks: what the library's sound is heard as, judged
// against the thresholds beside the sound analysis.
#include "script.h"

#include "listen.h"
#include "listening.h"
#include "sound_analysis.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace probe {

// When the first sound after a call was heard, if within the bound.
std::optional<int64_t> Probe::firstSound(int64_t callNs)
{
    const auto bound = Clock::time_point(std::chrono::nanoseconds(callNs)) + listening::firstSoundBound;
    while (Clock::now() < bound) {
        pause(10ms);
        const Heard since = listener_->heardSince(callNs);
        const SoundFigures figures = soundExtent(since.samples, since.rate, threshold_);
        if (figures.first)
            return since.startNs + static_cast<int64_t>(*figures.first) * 1'000'000'000 / since.rate;
    }
    return std::nullopt;
}

// The newest loud sample heard since fromNs, once quiet has followed it for
// a while, or when bound passes. The quiet is counted in samples heard, not
// in time gone by: a gap in the recording itself (the recorder starved on a
// busy machine) is no quiet. scaled: the quiet must also outlast the
// library's own pauses, within bounds.
int64_t Probe::waitQuiet(int64_t fromNs, Clock::time_point bound, std::chrono::milliseconds quiet, bool scaled)
{
    for (;;) {
        pause(20ms);
        const Heard heard = listener_->heardSince(fromNs);
        const SoundFigures figures = soundExtent(heard.samples, heard.rate, threshold_);
        const int64_t last = figures.last ? heard.startNs + static_cast<int64_t>(*figures.last) * 1'000'000'000 / heard.rate
                                          : fromNs;
        const size_t after = figures.last ? heard.samples.size() - 1 - *figures.last : heard.samples.size();
        const double quietMs = heard.rate ? static_cast<double>(after) * 1000.0 / heard.rate : 0;
        double needMs = static_cast<double>(quiet.count());
        if (scaled)
            needMs = std::clamp(listening::quietOverPauses * std::max(longestPauseMs_, figures.longestPauseMs),
                                static_cast<double>(listening::leastQuietEnds.count()),
                                static_cast<double>(listening::mostQuietEnds.count()));
        if (quietMs >= needMs || Clock::now() > bound) {
            if (scaled)
                longestPauseMs_ = std::max(longestPauseMs_, figures.longestPauseMs);
            return last;
        }
    }
}

// Where an utterance ends: when the library says it is idle again, where it
// says so at all, and the sink has played out what it had; else by its sound.
int64_t Probe::utteranceEnd(int64_t callNs, int64_t firstNs)
{
    const auto bound = Clock::time_point(std::chrono::nanoseconds(firstNs)) + listening::utteranceBound;
    if (has("TARV_GetNotifyStatus")) {
        bool busy = false;
        while (Clock::now() < bound) {
            if (call("listen.speech", "TARV_GetNotifyStatus", callLine("TARV_GetNotifyStatus")).result == 0)
                break;
            busy = true;
            pause(statusInterval);
        }
        // Idle from the first look on says nothing: heard out by its sound.
        if (busy && Clock::now() < bound)
            return waitQuiet(callNs, bound, listening::quietAfterIdle, false);
    }
    return waitQuiet(callNs, bound, listening::leastQuietEnds, true);
}

// Stops what sounds, and waits until the sink is quiet, so that the next
// hearing hears only its own. Where the library says it is idle again, a
// short quiet confirms it; otherwise the sound alone must say so.
int64_t Probe::stopAndSettle(const std::string& id, int64_t fromNs)
{
    std::chrono::milliseconds quiet = listening::quietAfterIdle;
    if (has("TARV_Stop")) {
        call(id, "TARV_Stop()", callLine("TARV_Stop"));
        if (has("TARV_GetNotifyStatus")) {
            // Not idle by the time the quiet would have proved it: the sound decides.
            const auto bound = Clock::now() + listening::quietAfterIdle;
            while (call(id, "TARV_GetNotifyStatus", callLine("TARV_GetNotifyStatus")).result != 0 && Clock::now() < bound)
                pause(pollInterval);
            if (Clock::now() < bound)
                quiet = listening::quietAfterStopped;
        }
    }
    return waitQuiet(fromNs, Clock::now() + 3s, quiet, false);
}

// Has the character speak the sentence and listens: to the whole of it, or
// to its start only, then stops it.
Probe::Utterance Probe::hear(int32_t chr, bool whole)
{
    Utterance heard;
    const std::string id = "listen.speech";
    const CallDone done = call(id, "TARV_Speech", callLine("TARV_Speech " + std::to_string(chr) + " sentence"));
    heard.callNs = done.beginNs;
    const std::optional<int64_t> firstNs = firstSound(heard.callNs);
    if (!firstNs)
        return heard;
    heard.firstMs = nsToMs(*firstNs - heard.callNs);
    longestDelayMs_ = std::max(longestDelayMs_, *heard.firstMs);
    int64_t untilNs = 0;
    if (whole) {
        heard.lastNs = utteranceEnd(heard.callNs, *firstNs);
        untilNs = heard.lastNs;
    } else {
        untilNs = *firstNs + std::chrono::nanoseconds(sampleOfVoice).count();
        pauseUntil(Clock::time_point(std::chrono::nanoseconds(untilNs)) + 50ms);
        heard.lastNs = stopAndSettle(id, heard.callNs);
    }
    Heard since = listener_->heardSince(heard.callNs);
    const auto count = static_cast<size_t>(std::max<int64_t>(0, untilNs - since.startNs) * since.rate / 1'000'000'000 + 1);
    since.samples.resize(std::min(since.samples.size(), count));
    const SoundFigures figures = analyseSound(since.samples, since.rate, threshold_);
    if (figures.first && figures.last) {
        heard.lengthMs = static_cast<double>(*figures.last - *figures.first) * 1000.0 / since.rate;
        if (figures.soundingMs > 0)
            heard.soundingMs = figures.soundingMs;
    }
    heard.levelDb = figures.levelDb;
    heard.pitchHz = figures.pitchHz;
    heard.voicedShare = figures.voicedShare;
    heard.startLevelDb = figures.levelDb;
    heard.startPitchHz = figures.pitchHz;
    if (whole) {
        // Its start as a hearing of the start alone would have it, so that
        // the one can stand for the other.
        const auto startCount = static_cast<size_t>(
            std::max<int64_t>(0, *firstNs + std::chrono::nanoseconds(sampleOfVoice).count() - since.startNs) *
                since.rate / 1'000'000'000 +
            1);
        const SoundFigures start = analyseSound(
            std::span<const int16_t>(since.samples).first(std::min(since.samples.size(), startCount)), since.rate,
            threshold_);
        heard.startLevelDb = start.levelDb;
        heard.startPitchHz = start.pitchHz;
    }
    clipped_ += figures.clipped;
    heardSamples_ += since.samples.size();
    return heard;
}

namespace {

struct Effects {
    std::optional<double> levelDb, lengthRatio, semitones;
};

Effects effects(const auto& low, const auto& high)
{
    Effects found;
    if (low.levelDb && high.levelDb)
        found.levelDb = *high.levelDb - *low.levelDb;
    // By the time with sound: a busy machine's gaps would pass for a length the setting made.
    if (low.soundingMs && high.soundingMs)
        found.lengthRatio = *high.soundingMs / *low.soundingMs;
    if (low.pitchHz && high.pitchHz)
        found.semitones = 12 * std::log2(*high.pitchHz / *low.pitchHz);
    return found;
}

// A least effect that is also clearly beyond the measure's own noise, but
// never so far beyond it that a noisy measure fails what works.
double beyondNoise(double least, double noise)
{
    return std::clamp(listening::noiseFactor * noise, least, 3 * least);
}

} // namespace

void Probe::listenSetting(const Setting& setting, const char* measure, const char* id)
{
    const std::string check = std::string("listen: ") + setting.name;
    if (!has(setting.set))
        return skip(id, check, setting.set);
    const int32_t chr = options_.character;
    const int32_t low = static_cast<int32_t>(std::lround(setting.highest * listening::lowShare));
    const int32_t high = static_cast<int32_t>(std::lround(setting.highest * listening::highShare));
    const std::string_view name(setting.name);
    const bool volume = name == "volume", speed = name == "speed";
    // Length needs the whole utterance; level and pitch a stretch of it.
    set(setting, chr, low, id);
    const Utterance atLow = hear(chr, !volume);
    set(setting, chr, high, id);
    const Utterance atHigh = hear(chr, !volume);
    if (const std::optional<int32_t> back = listeningValue(setting, chr))
        set(setting, chr, *back, id);

    const Effects found = effects(atLow, atHigh);
    const std::string values = " at " + std::to_string(low) + " and " + std::to_string(high);
    // The main effect as a size that is positive in the direction tarvw.h
    // gives: louder, faster (shorter), higher.
    std::optional<double> effect, size;
    std::string detail, unit, backwards;
    double least = 0;
    if (volume) {
        effect = found.levelDb;
        if (effect) {
            size = *effect;
            detail = fixed(*atLow.levelDb, 1) + " dB against " + fixed(*atHigh.levelDb, 1) + " dB" + values + ": " +
                     fixed(std::abs(*effect), 1) + " dB " + (*effect >= 0 ? "louder" : "quieter") + " at the higher value";
        }
        least = beyondNoise(listening::leastLevelDb, levelNoiseDb_);
        unit = fixed(least, 1) + " dB";
        backwards = "a higher volume must be louder";
    } else if (speed) {
        effect = found.lengthRatio;
        if (effect) {
            size = 1 - *effect;
            detail = fixed(*atLow.soundingMs, 0) + " ms of sound against " + fixed(*atHigh.soundingMs, 0) + " ms" + values +
                     ": length ratio " + fixed(*effect, 2) + (*effect <= 1 ? ", faster" : ", slower") +
                     " at the higher value";
        }
        least = beyondNoise(listening::leastLengthChange, lengthNoise_);
        unit = fixed(least * 100, 0) + " % of the length";
        backwards = "a higher speed must be faster";
    } else {
        effect = found.semitones;
        if (effect) {
            size = *effect;
            detail = fixed(*atLow.pitchHz, 1) + " Hz against " + fixed(*atHigh.pitchHz, 1) + " Hz" + values + ": " +
                     fixed(std::abs(*effect), 2) + " semitones " + (*effect >= 0 ? "higher" : "lower") +
                     " at the higher value";
        }
        least = beyondNoise(listening::leastSemitones, pitchNoise_);
        unit = fixed(least, 2) + " semitones";
        backwards = "a higher pitch must be higher";
    }
    // What it moved that it should have left alone.
    std::string wrong;
    if (speed && found.semitones &&
        std::abs(*found.semitones) > beyondNoise(listening::crossSemitones, pitchNoise_))
        wrong = "it changed the pitch by " + fixed(*found.semitones, 2) + " semitones";
    if (name == "pitch" && found.lengthRatio &&
        std::abs(*found.lengthRatio - 1) > beyondNoise(listening::crossLengthChange, lengthNoise_))
        wrong = "it changed the length, ratio " + fixed(*found.lengthRatio, 2);
    std::vector<Measure> measures{{measure, effect}};
    if (speed)
        measures.push_back({"pitch_semitones", found.semitones});
    if (name == "pitch")
        measures.push_back({"length_ratio", found.lengthRatio});
    if (!effect) {
        add({id, check, Status::fail, "nothing measurable was heard" + values, measures});
        return;
    }
    if (std::abs(*size) < least)
        add({id, check, Status::fail,
             "no effect (less than " + unit + "): " + detail + (wrong.empty() ? "" : "; instead, " + wrong), measures});
    else if (*size < 0)
        add({id, check, Status::fail, "works backwards (" + backwards + "): " + detail, measures});
    else if (!wrong.empty())
        add({id, check, Status::fail, detail + ", but " + wrong, measures});
    else
        add({id, check, Status::ok, detail, measures});
}

// A long text must still sound well past its start; then Stop must end it,
// listened to for the whole bound, whatever pauses come.
void Probe::listenLongAndStop(const char* longId, const char* stopId)
{
    const int32_t chr = options_.character;
    const CallDone spoken = call(longId, "listen: a long text", callLine("TARV_Speech " + std::to_string(chr) + " sentences"));
    const std::optional<int64_t> firstNs = firstSound(spoken.beginNs);
    if (!firstNs) {
        add({longId, "listen: a long text", Status::fail, "no sound from the long text", {{"heard_ms", std::nullopt}}});
        if (chosen(stopId))
            add({stopId, "listen: Stop", Status::info, "skipped: the long text was not heard",
                 {{"after_stop_ms", std::nullopt}}});
        return;
    }
    // Sound at or past the mark counts, heard any time before the bound: a
    // player starved for a moment on a busy machine is no text cut short.
    const auto mark = listening::longTextHeard - 1s;
    const auto longBound = Clock::time_point(std::chrono::nanoseconds(*firstNs)) + listening::longTextBound;
    double lastMs = 0;
    for (;;) {
        pause(50ms);
        const Heard heard = listener_->heardSince(*firstNs);
        const SoundFigures figures = soundExtent(heard.samples, heard.rate, threshold_);
        lastMs = figures.last ? static_cast<double>(*figures.last) * 1000.0 / heard.rate : 0;
        if (lastMs >= static_cast<double>(listening::longTextHeard / 1ms) || Clock::now() > longBound)
            break;
    }
    if (lastMs < static_cast<double>(mark / 1ms))
        add({longId, "listen: a long text", Status::fail,
             "cut short: silent after " + fixed(lastMs, 0) + " ms of " + texts::describe("sentences") +
                 ", and not heard again within " + listening::duration(listening::longTextBound),
             {{"heard_ms", lastMs}}});
    else
        add({longId, "listen: a long text", Status::ok,
             "still speaking " + listening::duration(listening::longTextHeard) + " in", {{"heard_ms", lastMs}}});
    if (!chosen(stopId)) {
        // Not judged, but the long text must not sound into what follows.
        stopAndSettle(longId, *firstNs);
        return;
    }
    if (!has("TARV_Stop"))
        return skip(stopId, "listen: Stop", "TARV_Stop");
    const CallDone stopped = call(stopId, "listen: Stop", callLine("TARV_Stop"));
    const auto stopAt = Clock::time_point(std::chrono::nanoseconds(stopped.beginNs));
    // The whole bound is heard, and not a moment of it taken for granted:
    // until the recording itself has reached its end.
    const auto bound = stopAt + listening::stopListened;
    pauseUntil(bound);
    while (listener_->heardUpTo() < stopped.beginNs + std::chrono::nanoseconds(listening::stopListened).count() &&
           Clock::now() < bound + 2s)
        pause(20ms);
    Heard heard = listener_->heardSince(stopped.beginNs);
    const auto count = static_cast<size_t>(listening::stopListened / 1ms) * static_cast<size_t>(heard.rate) / 1000;
    heard.samples.resize(std::min(heard.samples.size(), count));
    const SoundFigures figures = soundExtent(heard.samples, heard.rate, threshold_);
    const int64_t last = figures.last ? heard.startNs + static_cast<int64_t>(*figures.last) * 1'000'000'000 / heard.rate
                                      : stopped.beginNs;
    const double after = std::max(0.0, nsToMs(last - stopped.beginNs));
    const bool goesOn = after > listening::allowedAfterStopMs;
    const std::string detail = !figures.last ? "silent from the call on"
                                             : "last sound " + fixed(after, 1) + " ms after the call";
    add({stopId, "listen: Stop", goesOn ? Status::fail : Status::ok,
         goesOn ? "sound went on after Stop: " + detail + ", listened to for " +
                      std::to_string(listening::stopListened / 1s) + " s"
                : detail,
         {{"after_stop_ms", after}}});
    if (goesOn) // what the next rows hear must be theirs
        waitQuiet(stopped.beginNs, Clock::now() + 5s, listening::leastQuietEnds, false);
}

void Probe::listenCharacters(const char* id)
{
    // The speaking character at these settings was heard first; its start
    // stands for a hearing of its own.
    Utterance spoken = first_;
    spoken.levelDb = first_.startLevelDb;
    spoken.pitchHz = first_.startPitchHz;
    const Utterance other = hear(1 - options_.character, false);
    const Utterance& zero = options_.character == 0 ? spoken : other;
    const Utterance& one = options_.character == 0 ? other : spoken;
    const auto describe = [](int character, const Utterance& u) {
        // Appended piece by piece, for GCC 12's -Wrestrict at -O3.
        std::string text = "character ";
        text += std::to_string(character);
        text += ": ";
        text += u.pitchHz ? fixed(*u.pitchHz, 1) + " Hz" : "no pitch";
        text += ", ";
        text += u.levelDb ? fixed(*u.levelDb, 1) + " dB" : "no level";
        return text;
    };
    const std::string detail = describe(0, zero) + "; " + describe(1, one);
    const std::vector<Measure> measures{{"pitch_hz_0", zero.pitchHz}, {"level_db_0", zero.levelDb},
                                        {"pitch_hz_1", one.pitchHz}, {"level_db_1", one.levelDb}};
    const Effects apart = effects(zero, one);
    if (!apart.semitones || !apart.levelDb) {
        add({id, "listen: characters", Status::fail, "not both heard: " + detail, measures});
        return;
    }
    const bool samePitch =
        std::abs(*apart.semitones) < beyondNoise(listening::characterSemitones, pitchNoise_);
    const bool sameLevel = std::abs(*apart.levelDb) < beyondNoise(listening::characterLevelDb, levelNoiseDb_);
    if (samePitch && sameLevel)
        add({id, "listen: characters", Status::fail,
             "both characters speak with one voice (" + fixed(std::abs(*apart.semitones), 2) + " semitones and " +
                 fixed(std::abs(*apart.levelDb), 1) + " dB apart): " + detail,
             measures});
    else
        add({id, "listen: characters", Status::ok, detail, measures});
}

// tarvw.h makes volume 0 silent. The sentence at 0 is listened to for as
// long as any first sound has taken so far, and a stretch of voice after
// it, not for the whole bound a silent library gets: what would sound by
// then has had its time.
void Probe::listenVolumeZero(const char* id)
{
    const std::string check = "listen: volume 0";
    const Setting& volume = settings[0];
    if (!has(volume.set))
        return skip(id, check, volume.set);
    const int32_t chr = options_.character;
    set(volume, chr, 0, id);
    const CallDone done = call(id, check, callLine("TARV_Speech " + std::to_string(chr) + " sentence"));
    const int64_t windowNs = static_cast<int64_t>(longestDelayMs_ * 1e6) +
                             std::chrono::nanoseconds(sampleOfVoice + listening::quietAfterIdle).count();
    const int64_t endNs = done.beginNs + windowNs;
    const auto end = Clock::time_point(std::chrono::nanoseconds(endNs));
    pauseUntil(end);
    while (listener_->heardUpTo() < endNs && Clock::now() < end + 2s)
        pause(20ms);
    if (has("TARV_Stop"))
        call(id, "TARV_Stop()", callLine("TARV_Stop"));
    Heard heard = listener_->heardSince(done.beginNs);
    const auto count = static_cast<size_t>(std::max<int64_t>(0, endNs - heard.startNs) * heard.rate / 1'000'000'000);
    heard.samples.resize(std::min(heard.samples.size(), count));
    const SoundFigures figures = analyseSound(heard.samples, heard.rate, threshold_);
    if (const std::optional<int32_t> back = listeningValue(volume, chr))
        set(volume, chr, *back, id);
    const std::string listened = "listened to for " + fixed(nsToMs(windowNs), 0) + " ms";
    if (!figures.first) {
        add({id, check, Status::ok, "silent at volume 0, " + listened, {{"level_db", std::nullopt}}});
        return;
    }
    // Too short for a level (under a 40 ms frame): a click, such as the end
    // of what sounded before, not a voice at volume 0.
    if (!figures.levelDb) {
        const double clickMs = static_cast<double>(*figures.last - *figures.first + 1) * 1000.0 / heard.rate;
        add({id, check, Status::ok, "silent at volume 0 but for a click of " + fixed(clickMs, 1) + " ms, " + listened,
             {{"level_db", std::nullopt}}});
        return;
    }
    const double firstMs = nsToMs(heard.startNs - done.beginNs) + static_cast<double>(*figures.first) * 1000.0 / heard.rate;
    add({id, check, Status::fail,
         "sound at volume 0, which must be silent: " + fixed(*figures.levelDb, 1) + " dB from " +
             fixed(firstMs, 0) + " ms after the call on, " + listened,
         {{"level_db", figures.levelDb}}});
    // What the next rows hear must be theirs.
    waitQuiet(done.beginNs, Clock::now() + 3s, listening::quietAfterIdle, false);
}

// Volume, speed and pitch of the character that does not speak elsewhere,
// all three at once at each end: a setting that works for one character
// only still fails, at the cost of two utterances rather than six. Each
// moves its own measure; what one moves in another's is judged for the
// first character alone.
void Probe::listenOtherCharacter(const char* id)
{
    const int32_t other = 1 - options_.character;
    const std::string check = "listen: the other character's settings";
    std::vector<const Setting*> usable;
    for (const Setting& setting : settings)
        if (has(setting.set))
            usable.push_back(&setting);
    if (usable.empty())
        return skip(id, check, "every setter");
    const auto setAll = [&](double share) {
        for (const Setting* setting : usable)
            set(*setting, other, static_cast<int32_t>(std::lround(setting->highest * share)), id);
    };
    setAll(listening::lowShare);
    const Utterance atLow = hear(other, true);
    setAll(listening::highShare);
    const Utterance atHigh = hear(other, true);
    for (const Setting* setting : usable)
        if (const std::optional<int32_t> back = listeningValue(*setting, other))
            set(*setting, other, *back, id);

    const Effects found = effects(atLow, atHigh);
    std::vector<std::string> heard, faults;
    std::vector<Measure> measures;
    for (const Setting* setting : usable) {
        const std::string_view name(setting->name);
        std::optional<double> size;
        double least = 0;
        std::string said, unit;
        if (name == "volume") {
            measures.push_back({"level_db", found.levelDb});
            if (found.levelDb)
                said = fixed(std::abs(*found.levelDb), 1) + " dB " + (*found.levelDb >= 0 ? "louder" : "quieter");
            size = found.levelDb;
            least = beyondNoise(listening::leastLevelDb, levelNoiseDb_);
            unit = fixed(least, 1) + " dB";
        } else if (name == "speed") {
            measures.push_back({"length_ratio", found.lengthRatio});
            if (found.lengthRatio) {
                said = "length ratio " + fixed(*found.lengthRatio, 2);
                size = 1 - *found.lengthRatio;
            }
            least = beyondNoise(listening::leastLengthChange, lengthNoise_);
            unit = fixed(least * 100, 0) + " % of the length";
        } else {
            measures.push_back({"pitch_semitones", found.semitones});
            if (found.semitones)
                said = fixed(std::abs(*found.semitones), 2) + " semitones " + (*found.semitones >= 0 ? "higher" : "lower");
            size = found.semitones;
            least = beyondNoise(listening::leastSemitones, pitchNoise_);
            unit = fixed(least, 2) + " semitones";
        }
        if (!size) {
            faults.push_back(std::string(name) + ": nothing measurable was heard");
            continue;
        }
        heard.push_back(said);
        if (std::abs(*size) < least)
            faults.push_back(std::string(name) + ": no effect (less than " + unit + ")");
        else if (*size < 0)
            faults.push_back(std::string(name) + ": works backwards");
    }
    std::string detail = "character " + std::to_string(other) + " at " + listening::lowAgainstHigh() + " of its ";
    for (size_t i = 0; i < usable.size(); ++i)
        detail += std::string(i == 0 ? "" : i + 1 == usable.size() ? " and " : ", ") + usable[i]->name;
    detail += ": ";
    for (size_t i = 0; i < heard.size(); ++i)
        detail += (i ? ", " : "") + heard[i];
    if (heard.empty())
        detail += "nothing measurable";
    if (faults.empty()) {
        add({id, check, Status::ok, detail + " at the higher values", measures});
        return;
    }
    std::string why;
    for (size_t i = 0; i < faults.size(); ++i)
        why += (i ? "; " : "") + faults[i];
    add({id, check, Status::fail, why + " (" + detail + " at the higher values)", measures});
}

bool Probe::listenable(const Check& check, bool afterSpeaks)
{
    if (options_.listen == ListenMode::off)
        add({check.id, check.check, Status::info, "not listened to (--listen off)", {}});
    else if (!listener_)
        // A library meant to speak, in CI: not being heard is then no pass.
        add(options_.requireListening
                ? Row{check.id, check.check, Status::fail, noListener_ + " (--require-listening)", {}}
                : Row{check.id, check.check, Status::warn, noListener_, {}});
    else if (!has("TARV_Speech"))
        add({check.id, check.check, Status::info, "skipped: TARV_Speech is missing", {}});
    else if (afterSpeaks && !notHeard_.empty())
        add({check.id, check.check, Status::info, notHeard_, {}});
    else
        return true;
    return false;
}

void Probe::listenSpeaks(const Check& check)
{
    if (!listenable(check, false))
        return;
    const int32_t chr = options_.character;
    first_ = hear(chr, true);
    if (!first_.firstMs) {
        const std::string device = soundDeviceHeldBy(child_->id());
        if (!device.empty()) {
            const std::string why = "nothing heard at " + listener_->where() + ", and the library holds " + device +
                                    " open: it plays to the sound card directly, past any sound server. Listen "
                                    "with --listen desktop, or have it play through ALSA's pulse plugin";
            add({check.id, check.check, options_.requireListening ? Status::fail : Status::warn,
                 options_.requireListening ? why + " (--require-listening)" : why, {{"first_sound_ms", std::nullopt}}});
            notHeard_ = "skipped: the library plays to " + device + " directly";
            return;
        }
        add({check.id, check.check, Status::fail,
             "no sound within " + std::to_string(std::chrono::seconds(listening::firstSoundBound).count()) +
                 " s of the call at " + listener_->where(),
             {{"first_sound_ms", std::nullopt}, {"length_ms", std::nullopt}}});
        notHeard_ = "skipped: the library was not heard";
        return;
    }
    add({check.id, check.check, Status::ok,
         "first sound " + fixed(*first_.firstMs, 1) + " ms after the call, " + fixed(first_.lengthMs.value_or(0), 0) +
             " ms long",
         {{"first_sound_ms", first_.firstMs}, {"length_ms", first_.lengthMs}, {"level_db", first_.levelDb}}});
}

void Probe::listenDelay(const Check& check)
{
    if (!listenable(check))
        return;
    const double allowedMs = static_cast<double>(listening::firstSoundAllowed / 1ms);
    const double firstMs = first_.firstMs.value_or(0);
    add({check.id, check.check, firstMs > allowedMs ? Status::fail : Status::ok,
         fixed(firstMs, 1) + " ms from TARV_Speech to the first sound" +
             (firstMs > allowedMs ? ", more than " + fixed(allowedMs, 0) + " ms" : ""),
         {{"first_sound_ms", first_.firstMs}}});
}

// The same sentence at the same settings again: how far each measure moves
// by itself, so that no setting passes on noise.
void Probe::listenVoiced(const Check& check)
{
    if (!listenable(check))
        return;
    const Utterance again = hear(options_.character, true);
    const Effects noise = effects(first_, again);
    levelNoiseDb_ = std::abs(noise.levelDb.value_or(0));
    lengthNoise_ = std::abs(noise.lengthRatio.value_or(1) - 1);
    pitchNoise_ = std::abs(noise.semitones.value_or(0));
    const double voiced = std::min(first_.voicedShare, again.voicedShare);
    add({check.id, check.check, voiced < listening::leastVoicedShare ? Status::fail : Status::ok,
         fixed(voiced * 100, 0) + " % of the sound is voiced, repeating at a pitch" +
             (voiced < listening::leastVoicedShare ? ": noise or hiss, not a voice" : ""),
         {{"voiced_percent", voiced * 100}, {"noise_level_db", levelNoiseDb_}, {"noise_length", lengthNoise_},
          {"noise_semitones", pitchNoise_}}});
}

void Probe::listenClipping(const Check& check)
{
    if (!listenable(check))
        return;
    const double share = heardSamples_ ? static_cast<double>(clipped_) / static_cast<double>(heardSamples_) : 0;
    add({check.id, check.check, share > listening::clippedShare ? Status::fail : Status::ok,
         fixed(share * 100, 3) + " % of the samples heard at full scale", {{"clipped_percent", share * 100}}});
}

} // namespace probe
