// SPDX-License-Identifier: GPL-3.0-or-later
// tarvw-say: the bundled speech library's reading and voice, from the
// command line.
//   tarvw-say --reading [--accent] TEXT
//   tarvw-say [--character 0|1] [--no-accent] [--wav FILE] TEXT
// TEXT is UTF-8, from the argument or else from standard input.
// TARVW_WAV_DIR, as for the library: numbered WAV files in that folder.
#include "audio_device.h"
#include "japanese_reading.h"
#include "speaker.h"
#include "speech_core.h"
#include "version.h"
#include "wav_file.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr const char* usage =
    "usage: tarvw-say --reading [--accent] [TEXT]\n"
    "       tarvw-say [--character 0|1] [--no-accent] [--wav FILE] [TEXT]\n";

constexpr const char* help =
    "Shows or speaks the reading the bundled tarvw speech library gives a\n"
    "Japanese text. TEXT is UTF-8; without it, standard input is read.\n"
    "\n"
    "  --reading         print the katakana reading handed to espeak-ng, on one line\n"
    "  --accent          with --reading: the accent phrases, apart by spaces, with\n"
    "                    ＼ where the pitch falls (ハ＼シガ 箸が, ハシ＼ガ 橋が, ハシガ 端が)\n"
    "  --character 0|1   the voice: 0 (ソラン, the default) or 1 (ミルネ)\n"
    "  --no-accent       speak on one level, without Tokyo pitch accent, to compare\n"
    "  --wav FILE        write the speech to FILE as a WAV file instead of playing it\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "\n"
    "With TARVW_WAV_DIR set and no --wav, the speech is written into that folder\n"
    "as the library writes it: NNNN-cC.wav, numbered on from the highest there.\n"
    "\n"
    "Exit status: 0 done, 1 the text could not be read or spoken (not UTF-8, or\n"
    "holding a NUL byte), 2 bad usage.\n";

volatile std::sig_atomic_t interrupted = 0;
extern "C" void onSignal(int) { interrupted = 1; }

int usageError(const std::string& message)
{
    std::fprintf(stderr, "tarvw-say: %s\n%s", message.c_str(), usage);
    return 2;
}

// The offset of the first byte that is not part of well-formed UTF-8, or
// npos.
size_t invalidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t c = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        }
        if (byte >= 0xc2 && byte <= 0xdf) {
            length = 2;
            c = byte & 0x1f;
        } else if (byte >= 0xe0 && byte <= 0xef) {
            length = 3;
            c = byte & 0x0f;
        } else if (byte >= 0xf0 && byte <= 0xf4) {
            length = 4;
            c = byte & 0x07;
        } else {
            return i;
        }
        if (i + length > text.size())
            return i;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return i;
            c = (c << 6) | (next & 0x3f);
        }
        // Over-long forms, UTF-16 surrogates and past U+10FFFF.
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10ffff)) || (c >= 0xd800 && c <= 0xdfff))
            return i;
        i += length;
    }
    return std::string_view::npos;
}

} // namespace

int main(int argc, char* argv[])
{
    bool reading = false;
    bool accents = false;
    bool flat = false;
    int chr = 0;
    std::optional<std::string> wav;
    std::optional<std::string> text;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--help") {
            std::fputs(usage, stdout);
            std::fputs("\n", stdout);
            std::fputs(help, stdout);
            return 0;
        } else if (options && arg == "--version") {
            std::printf("tarvw-say %s\n", TARVW_CHECK_VERSION);
            return 0;
        } else if (options && arg == "--reading") {
            reading = true;
        } else if (options && arg == "--accent") {
            accents = true;
        } else if (options && arg == "--no-accent") {
            flat = true;
        } else if (options && arg == "--character") {
            if (++i == argc)
                return usageError("--character needs 0 or 1");
            const std::string_view value = argv[i];
            if (value != "0" && value != "1")
                return usageError("--character must be 0 or 1, not '" + std::string(value) + "'");
            chr = value[0] - '0';
        } else if (options && arg == "--wav") {
            if (++i == argc || !*argv[i])
                return usageError("--wav needs a file name");
            wav = argv[i];
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option '" + std::string(arg) + "'");
        } else if (text) {
            return usageError("one TEXT only; quote it if it has spaces");
        } else {
            text = std::string(arg);
        }
    }
    if (reading && (wav || chr != 0))
        return usageError("--reading prints the reading; it takes no --character or --wav");
    if (reading && flat)
        return usageError("--no-accent is for speech; the reading shows accents only with --accent");
    if (accents && !reading)
        return usageError("--accent is a view of --reading; give both");
    if (!text)
        text = std::string(std::istreambuf_iterator<char>(std::cin), {});
    if (const size_t bad = invalidUtf8(*text); bad != std::string_view::npos) {
        std::fprintf(stderr, "tarvw-say: the text is not UTF-8 (byte %zu)\n", bad);
        return 1;
    }
    // Only standard input can hold one. Whatever followed it would be lost
    // to every C string on the way to espeak-ng: refuse rather than say
    // half the text.
    if (const size_t nul = text->find('\0'); nul != std::string::npos) {
        std::fprintf(stderr, "tarvw-say: the text holds a NUL byte (byte %zu); nothing is read or spoken\n", nul);
        return 1;
    }

    if (reading) {
        JapaneseReading japanese;
        if (!japanese.ready()) {
            std::fprintf(stderr, "tarvw-say: %s\n", japanese.error().c_str());
            return 1;
        }
        if (accents && !japanese.accents()) {
            std::fprintf(stderr, "tarvw-say: no accent dictionary (naist-jdic) beside the program\n");
            return 1;
        }
        std::printf("%s\n", japanese.readAll(*text, accents).c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    std::unique_ptr<SoundOutput> output;
    const WavFile* file = nullptr;
    const AudioDevice* device = nullptr;
    const char* folder = std::getenv("TARVW_WAV_DIR");
    if (wav || (folder && *folder)) {
        auto owned = std::make_unique<WavFile>(wav ? WavFile::single(*wav) : WavFile::numbered(folder));
        file = owned.get();
        output = std::move(owned);
    } else {
        auto owned = std::make_unique<AudioDevice>();
        device = owned.get();
        output = std::move(owned);
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    Speaker speaker(std::move(output), [flat] { return makeEspeakCore(!flat); });
    speaker.speakUtf8(chr, std::move(*text));
    while (speaker.busy() && !interrupted)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (interrupted) {
        // Cut where it was: a WAV file keeps what was spoken, whole.
        speaker.stop();
        return 130;
    }
    // The speech thread is idle: its output may be looked at.
    if ((file && file->failed()) || (device && device->failed()))
        return 1;
    return 0;
}
