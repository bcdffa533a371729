// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound_output.h"

#include <mutex>
#include <string>

struct audio_object;

// The system's default sound output, through the same library espeak-ng
// plays with: PulseAudio (or PipeWire's PulseAudio server), else ALSA.
class AudioDevice : public SoundOutput {
public:
    AudioDevice();
    ~AudioDevice() override;

    void prepare(int sampleRate) override;
    bool begin(uint64_t number, int chr, int sampleRate) override;
    bool write(const int16_t* frames, size_t count) override;
    void interrupt() override;
    void end(bool cut) override;

    // There is no sound output. Read once the speech thread is idle.
    bool failed() const { return failed_; }

private:
    void setWaiting(bool waiting);
    // Guards device_ and waiting_ against interrupt() on another thread.
    std::mutex mutex_;
    bool waiting_ = false; // in a write or drain that waits for the server
    audio_object* device_ = nullptr;
    int openRate_ = 0;
    bool failed_ = false;
};
