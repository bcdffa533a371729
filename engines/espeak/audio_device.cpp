// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_device.h"

#include <pcaudiolib/audio.h>

#include <cstdio>

AudioDevice::AudioDevice() = default;

AudioDevice::~AudioDevice()
{
    if (device_) {
        audio_object_close(device_);
        audio_object_destroy(device_);
    }
}

bool AudioDevice::begin(uint64_t, int, int sampleRate)
{
    if (failed_)
        return false;
    if (!device_) {
        audio_object* created = create_audio_device_object(nullptr, "tarvw-check", "Speech");
        const std::lock_guard lock(mutex_);
        device_ = created;
    }
    int error = device_ ? 0 : -1;
    if (device_ && openRate_ != sampleRate) {
        error = audio_object_open(device_, AUDIO_OBJECT_FORMAT_S16LE, static_cast<uint32_t>(sampleRate), 2);
        if (error == 0)
            openRate_ = sampleRate;
    }
    if (error != 0) {
        // Said once: a machine without sound stays without it.
        std::fprintf(stderr, "libtarvw: no sound output (%s); speech is dropped\n",
                     device_ ? audio_object_strerror(device_, error) : "no audio device");
        failed_ = true;
        return false;
    }
    return true;
}

void AudioDevice::prepare(int sampleRate) { begin(0, 0, sampleRate); }

bool AudioDevice::write(const int16_t* frames, size_t count)
{
    if (!device_ || !openRate_)
        return true;
    // PulseAudio keeps about two seconds ahead of the listener: a write
    // waits for room, which comes in blocks of tens of milliseconds.
    setWaiting(true);
    audio_object_write(device_, frames, count * 2 * sizeof(int16_t));
    setWaiting(false);
    return true;
}

void AudioDevice::setWaiting(bool waiting)
{
    const std::lock_guard lock(mutex_);
    waiting_ = waiting;
}

// A flush empties the server's buffer, so the waiting write finds room and
// a waiting drain finds nothing left to play. PulseAudio's simple API
// takes its main loop's lock in every call, so one call from here beside
// the speech thread's is safe; nothing else is called concurrently.
void AudioDevice::interrupt()
{
    const std::lock_guard lock(mutex_);
    if (waiting_ && device_)
        audio_object_flush(device_);
}

void AudioDevice::end(bool cut)
{
    if (!device_ || !openRate_)
        return;
    if (cut) {
        audio_object_flush(device_);
    } else {
        setWaiting(true);
        audio_object_drain(device_);
        setWaiting(false);
    }
}
