// SPDX-License-Identifier: GPL-3.0-or-later
// What the bundled library makes its caller wait for, in a fresh process
// (espeak_hold_bench.sh runs it, quiet and beside busy loops):
//   espeak_hold_bench LIBRARY speak   first sound of a text spoken right
//       after TARV_Open; TARV_Speech of 3 M characters while it speaks,
//       beside the bare copy of that text any library must make; and
//       TARV_Close right after that.
//   espeak_hold_bench LIBRARY early   TARV_Close right after TARV_Open and
//       TARV_Speech, while the library prepares.
// The speech goes to TARVW_WAV_DIR, which must be an empty folder: its
// first sound is the first sample written there.
#include "tarvw.h"

#include <dlfcn.h>
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Bytes of sound in the folder's files, past their headers.
long long soundBytes(const std::string& folder)
{
    long long total = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            struct stat status {};
            if (entry->d_name[0] != '.' && ::stat((folder + "/" + entry->d_name).c_str(), &status) == 0 &&
                status.st_size > 44)
                total += status.st_size - 44;
        }
        ::closedir(dir);
    }
    return total;
}

template <class F>
F entry(void* library, const char* name)
{
    void* symbol = ::dlsym(library, name);
    if (!symbol) {
        std::fprintf(stderr, "espeak_hold_bench: no %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(symbol);
}

} // namespace

int main(int argc, char** argv)
{
    const char* folder = std::getenv("TARVW_WAV_DIR");
    if (argc != 3 || !folder || (std::string_view(argv[2]) != "speak" && std::string_view(argv[2]) != "early")) {
        std::fputs("usage: TARVW_WAV_DIR=EMPTY-FOLDER espeak_hold_bench LIBRARY speak|early\n", stderr);
        return 2;
    }
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "espeak_hold_bench: %s\n", ::dlerror());
        return 2;
    }
    const auto open = entry<decltype(&TARV_Open)>(library, "TARV_Open");
    const auto speech = entry<decltype(&TARV_Speech)>(library, "TARV_Speech");
    const auto close = entry<decltype(&TARV_Close)>(library, "TARV_Close");
    // "こんにちは" in code page 932.
    const char* const greeting = "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd";

    if (std::string_view(argv[2]) == "early") {
        open(0);
        speech(0, greeting);
        const auto start = Clock::now();
        close();
        std::printf("close-while-preparing %.2f ms\n", msSince(start));
        return 0;
    }

    const auto opened = Clock::now();
    open(0);
    speech(0, greeting);
    while (soundBytes(folder) == 0) {
        if (msSince(opened) > 60000) {
            std::fputs("espeak_hold_bench: no sound within 60 s\n", stderr);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double first = msSince(opened);
    // 3 M two-byte characters ("あ"), made before the clock starts.
    std::string text;
    text.reserve(6000001);
    for (int i = 0; i < 3000000; ++i)
        text += "\x82\xa0";
    // What any library must do with the text before TARV_Speech returns,
    // and no more: find its end and copy it, into memory already faulted
    // in. The floor the machine's scheduler sets for the hold below.
    std::vector<char> spare(text.size() + 1, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto start = Clock::now();
    std::memcpy(spare.data(), text.c_str(), std::strlen(text.c_str()) + 1);
    const double bare = msSince(start);
    // Read, so that the copy is not optimised away.
    const volatile char copied = spare[spare.size() / 2];
    (void)copied;
    // As the window calls it: from a thread just woken by an event, not one
    // that has spent its share of the processor building the text.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timespec cpuBefore{}, cpuAfter{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
    start = Clock::now();
    speech(0, text.c_str());
    const double hold = msSince(start);
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
    const double holdCpu = static_cast<double>(cpuAfter.tv_sec - cpuBefore.tv_sec) * 1e3 +
                           static_cast<double>(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e6;
    start = Clock::now();
    close();
    const double closing = msSince(start);
    std::printf("first-sound %.2f ms, bare-copy-3M %.2f ms, speech-3M %.2f ms, speech-3M-cpu %.2f ms, "
                "close-while-speaking %.2f ms\n",
                first, bare, hold, holdCpu, closing);
    return 0;
}
