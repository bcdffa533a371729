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
    // earlier file is overwritten. A number another writer takes meanwhile
    // moves this one's numbers past the folder's highest; numbers grow
    // past any integer type's range, as decimal digits.
    static WavFile numbered(std::string folder, uint64_t limit = maxDataBytes);
    // Every utterance to the one file path (replaced if it exists).
    static WavFile single(std::string path, uint64_t limit = maxDataBytes);
    // Why path may not be written as a single file, or "" if it may: only
    // a regular file, or a name with nothing there, is ever replaced. A
    // device, a FIFO, a folder, a socket or a symbolic link (to anything,
    // /proc/self/fd/N too) would be replaced by the rename, or written
    // through, and is refused so that it is left exactly as it was.
    static std::string refusedTarget(const std::string& path);

    WavFile(WavFile&&) noexcept;
    ~WavFile() override;

    bool begin(uint64_t number, int chr, int sampleRate) override;
    bool write(const int16_t* frames, size_t count) override;
    void end(bool cut) override;

    // Some utterance was not written whole. Safe from any thread.
    bool failed() const { return failed_; }

private:
    // How often a name is tried again after another writer took it.
    static constexpr int maxAttempts = 100;

    WavFile(std::string folder, std::string single, uint64_t limit);
    void fail(const char* doing, int error);
    std::string numberedPath(uint64_t number, int chr) const;
    void movePastTheFolder(uint64_t number);

    std::string folder_;
    std::string single_;
    uint64_t limit_;
    // Utterance number n is written as base_ + (n - baseNumber_); base_ is
    // decimal digits.
    std::string base_;
    uint64_t baseNumber_ = 0;
    uint64_t number_ = 0;
    int chr_ = 0;
    std::string path_;
    std::string part_;
    int fd_ = -1;
    uint64_t dataBytes_ = 0;
    bool full_ = false; // at the limit: said once, the rest left out
    std::atomic<bool> failed_{false};
};
