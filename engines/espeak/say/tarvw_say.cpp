// SPDX-License-Identifier: GPL-3.0-or-later
// tarvw-say: the bundled speech library's reading and voice, from the
// command line.
//   tarvw-say --reading [--accent] TEXT
//   tarvw-say [--character 0|1] [--no-accent] [--wav FILE] TEXT
// Options in getopt_long's forms: -c 1, -c1, --character 1, --character=1.
// TEXT is UTF-8, from the argument or else from standard input.
// TARVW_WAV_DIR, as for the library: numbered WAV files in that folder.
#include "audio_device.h"
#include "japanese_reading.h"
#include "speaker.h"
#include "speech_core.h"
#include "utf8.h"
#include "version.h"
#include "wav_file.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <getopt.h>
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
    "       tarvw-say [--character 0|1] [--no-accent] [--wav FILE] [TEXT]\n"
    "       tarvw-say --help | --version\n";

constexpr const char* help =
    "Shows or speaks the reading the bundled tarvw speech library gives a\n"
    "Japanese text. TEXT is UTF-8; without it, standard input is read.\n"
    "\n"
    "  -r, --reading          print the katakana reading handed to espeak-ng, on one line\n"
    "  -a, --accent           with --reading: the accent phrases, apart by spaces, with\n"
    "                         ＼ where the pitch falls (ハ＼シガ 箸が, ハシ＼ガ 橋が, ハシガ 端が)\n"
    "  -c, --character=0|1    the voice: 0 (ソラン, the default) or 1 (ミルネ)\n"
    "  -n, --no-accent        speak on one level, without Tokyo pitch accent, to compare\n"
    "  -w, --wav=FILE         write the speech to FILE as a WAV file instead of playing it;\n"
    "                         FILE is replaced only if it is a regular file\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "With TARVW_WAV_DIR set and no --wav, the speech is written into that folder\n"
    "as the library writes it: NNNN-cC.wav, numbered on from the highest there.\n"
    "\n"
    "Exit status: 0 done, 1 the text could not be read or spoken (not UTF-8, or\n"
    "holding a NUL byte) or FILE not written, 2 bad usage, 130 stopped by SIGINT,\n"
    "143 stopped by SIGTERM.\n";

// The signal that ended the speech, or 0.
volatile std::sig_atomic_t interrupted = 0;
extern "C" void onSignal(int signal) { interrupted = signal; }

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
        const utf8::Character character = utf8::next(text, i);
        if (!character.wellFormed)
            return i;
        i += character.bytes;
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
    static constexpr option longOptions[] = {
        {"reading", no_argument, nullptr, 'r'},    {"accent", no_argument, nullptr, 'a'},
        {"no-accent", no_argument, nullptr, 'n'},  {"character", required_argument, nullptr, 'c'},
        {"wav", required_argument, nullptr, 'w'},  {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},    {nullptr, 0, nullptr, 0},
    };
    // ":": a missing value is told apart from an unknown option, and the
    // messages are ours. A text that starts with a dash follows "--".
    ::opterr = 0;
    for (;;) {
        const int got = ::getopt_long(argc, argv, ":rac:nw:hV", longOptions, nullptr);
        if (got == -1)
            break;
        switch (got) {
        case 'r': reading = true; break;
        case 'a': accents = true; break;
        case 'n': flat = true; break;
        case 'c': {
            const std::string_view value = ::optarg;
            if (value != "0" && value != "1")
                return usageError("--character must be 0 or 1, not '" + std::string(value) + "'");
            chr = value[0] - '0';
            break;
        }
        case 'w':
            if (!*::optarg)
                return usageError("--wav needs a file name");
            wav = ::optarg;
            break;
        case 'h':
            std::fputs(usage, stdout);
            std::fputs("\n", stdout);
            std::fputs(help, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case 'V':
            std::printf("tarvw-say %s\n", TARVW_CHECK_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case ':':
            return usageError(::optopt == 'w' ? "--wav needs a file name" : "--character needs 0 or 1");
        default:
        {
            // An unknown long option is known only by the word it came in,
            // which getopt_long has just moved past; a long option given a
            // value it takes none of, by that word and its optopt.
            const std::string_view word = argv[::optind - 1];
            if (::optopt == 0)
                return usageError("unknown option '" + std::string(word) + "'");
            for (const ::option& known : longOptions)
                if (known.name && known.val == ::optopt && word.starts_with("--" + std::string(known.name) + "="))
                    return usageError("--" + std::string(known.name) + " takes no value");
            return usageError(std::string("unknown option '-") + static_cast<char>(::optopt) + "'");
        }
        }
    }
    if (::optind < argc)
        text = std::string(argv[::optind]);
    if (::optind + 1 < argc)
        return usageError("one TEXT only; quote it if it has spaces");
    if (wav) {
        if (const std::string refused = WavFile::refusedTarget(*wav); !refused.empty()) {
            std::fprintf(stderr, "tarvw-say: will not write %s: %s\n", wav->c_str(), refused.c_str());
            return 1;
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
            if (!japanese.accentError().empty())
                std::fprintf(stderr, "tarvw-say: %s\n", japanese.accentError().c_str());
            else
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
        // As a shell reports a command killed by it: 130 for SIGINT, 143
        // for SIGTERM.
        return 128 + interrupted;
    }
    // The speech thread is idle: its output may be looked at.
    if ((file && file->failed()) || (device && device->failed()))
        return 1;
    return 0;
}
