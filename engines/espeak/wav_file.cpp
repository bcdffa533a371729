// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// A four-letter chunk tag, without the NUL of its literal.
void putTag(unsigned char* at, const char (&tag)[5]) { std::copy_n(tag, 4, at); }
void put16(unsigned char* at, uint16_t value)
{
    at[0] = value & 0xff;
    at[1] = value >> 8;
}
void put32(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (value >> (8 * i)) & 0xff;
}

constexpr uint16_t channels = 2;
constexpr uint16_t bytesPerFrame = channels * sizeof(int16_t);

void writeHeader(std::FILE* file, int sampleRate, uint32_t dataBytes)
{
    unsigned char header[44] = {};
    putTag(header, "RIFF");
    put32(header + 4, 36 + dataBytes);
    putTag(header + 8, "WAVE");
    putTag(header + 12, "fmt ");
    put32(header + 16, 16);
    put16(header + 20, 1); // PCM
    put16(header + 22, channels);
    put32(header + 24, static_cast<uint32_t>(sampleRate));
    put32(header + 28, static_cast<uint32_t>(sampleRate) * bytesPerFrame);
    put16(header + 32, bytesPerFrame);
    put16(header + 34, 16);
    putTag(header + 36, "data");
    put32(header + 40, dataBytes);
    std::fwrite(header, sizeof header, 1, file);
}
} // namespace

WavFile::WavFile(std::string folder)
    : folder_(std::move(folder))
{
}

WavFile::~WavFile()
{
    if (file_)
        end(true);
}

bool WavFile::begin(int number, int chr, int sampleRate)
{
    char name[64];
    std::snprintf(name, sizeof name, "/%04d-c%d.wav", number, chr);
    path_ = folder_ + name;
    file_ = std::fopen((path_ + ".part").c_str(), "wb");
    if (!file_) {
        std::fprintf(stderr, "libtarvw: cannot write %s.part: %s\n", path_.c_str(), std::strerror(errno));
        return false;
    }
    dataBytes_ = 0;
    writeHeader(file_, sampleRate, 0);
    return true;
}

void WavFile::write(const int16_t* frames, size_t count)
{
    if (!file_)
        return;
    // WAV is little-endian, as is every machine this is built for.
    std::fwrite(frames, bytesPerFrame, count, file_);
    dataBytes_ += static_cast<uint32_t>(count * bytesPerFrame);
}

void WavFile::end(bool)
{
    if (!file_)
        return;
    unsigned char size[4];
    put32(size, 36 + dataBytes_);
    std::fseek(file_, 4, SEEK_SET);
    std::fwrite(size, 4, 1, file_);
    put32(size, dataBytes_);
    std::fseek(file_, 40, SEEK_SET);
    std::fwrite(size, 4, 1, file_);
    std::fclose(file_);
    file_ = nullptr;
    std::rename((path_ + ".part").c_str(), path_.c_str());
}
