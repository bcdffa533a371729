// SPDX-License-Identifier: GPL-3.0-or-later
// Speaks texts through a libtarvw.so, character 0, and waits until they
// have been spoken:
//   speak_once LIBRARY TEXT...
// The texts are passed as they are (code page 932 bytes). Exit 0 when the
// library reported the speech done within 30 seconds.
#include "entry_table.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("usage: speak_once LIBRARY TEXT...\n", stderr);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "speak_once: %s\n", dlerror());
        return 1;
    }
    tarvw::Functions tarv;
    if (const char* missing = tarv.load([library](const char* name) { return dlsym(library, name); })) {
        std::fprintf(stderr, "speak_once: %s: the library lacks %s\n", argv[1], missing);
        return 1;
    }
    tarv.Open(0);
    for (int i = 2; i < argc; ++i)
        tarv.Speech(0, argv[i]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool done = false;
    while (!(done = tarv.GetNotifyStatus() == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tarv.Close();
    dlclose(library);
    return done ? 0 : 1;
}
