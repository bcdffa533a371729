// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound_output.h"

#include <atomic>
#include <cstdint>
#include <string>

// Writes each utterance to a WAV file instead of playing it, whole or not at
// all: it is written under a ".part" name, created new (never through a
// link planted there), every write, seek and close is checked, and only a
// complete file is renamed into place. On a failure the ".part" file is
// removed and one line on stderr names the file and the reason; the next
// utterance is tried afresh.
class WavFile : public SoundOutput {
public:
    // The most data a WAV header can count: its RIFF size, 36 bytes more,
    // is 32 bits. Whole frames.
    static constexpr uint64_t maxDataBytes = (0xffffffffULL - 36) / 4 * 4;

    // Numbered files folder/NNNN-cC.wav (utterance number, character),
    // counted on from the highest number already in the folder so that no
    // earlier file is overwritten.
    static WavFile numbered(std::string folder, uint64_t limit = maxDataBytes);
    // Every utterance to the one file path (replaced if it exists).
    static WavFile single(std::string path, uint64_t limit = maxDataBytes);

    WavFile(WavFile&&) noexcept;
    ~WavFile() override;

    bool begin(int number, int chr, int sampleRate) override;
    bool write(const int16_t* frames, size_t count) override;
    void end(bool cut) override;

    // Some utterance was not written whole. Safe from any thread.
    bool failed() const { return failed_; }
    // The number the first utterance gets in the folder.
    int firstNumber() const { return offset_ + 1; }

private:
    WavFile(std::string folder, std::string single, uint64_t limit);
    void fail(const char* doing, int error);

    std::string folder_;
    std::string single_;
    uint64_t limit_;
    int offset_ = 0;
    std::string path_;
    int fd_ = -1;
    uint64_t dataBytes_ = 0;
    bool full_ = false; // at the limit: said once, the rest left out
    std::atomic<bool> failed_{false};
};
