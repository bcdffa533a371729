// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound_output.h"

#include <cstdio>
#include <string>

// Writes each utterance to folder/NNNN-cC.wav instead of playing it. The file
// is written under a ".part" name and renamed when complete, so a reader
// never sees half a file.
class WavFile : public SoundOutput {
public:
    explicit WavFile(std::string folder);
    ~WavFile() override;

    bool begin(int number, int chr, int sampleRate) override;
    void write(const int16_t* frames, size_t count) override;
    void end(bool cut) override;

private:
    std::string folder_;
    std::string path_;
    std::FILE* file_ = nullptr;
    uint32_t dataBytes_ = 0;
};
