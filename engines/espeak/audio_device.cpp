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

bool AudioDevice::begin(int, int, int sampleRate)
{
    if (failed_)
        return false;
    if (!device_)
        device_ = create_audio_device_object(nullptr, "tarvw-check", "Speech");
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
    if (device_ && openRate_)
        audio_object_write(device_, frames, count * 2 * sizeof(int16_t));
    return true;
}

void AudioDevice::end(bool cut)
{
    if (!device_ || !openRate_)
        return;
    if (cut)
        audio_object_flush(device_);
    else
        audio_object_drain(device_);
}
