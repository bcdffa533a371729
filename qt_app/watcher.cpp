// SPDX-License-Identifier: GPL-3.0-or-later
#include "watcher.h"

#include "call_in_flight.h"
#include "crashes.h"
#include "window_page.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace watcher {

namespace {
// Used until attach maps the watcher's memory, so every function below works without a watcher;
// page points into the shared mapping only once mmap succeeds.
WindowPage ownPage;
WindowPage* page = &ownPage;
pid_t watcherPid = 0;
} // namespace

void attach(int& argc, char* argv[])
{
    // sizeof minus one leaves out the option array's terminating null, so the digits right after
    // the option are parsed as the descriptor.
    if (argc < 2 || std::strncmp(argv[1], watchedOption, sizeof watchedOption - 1) != 0)
        return;
    const int memory = std::atoi(argv[1] + sizeof watchedOption - 1);
    // Shifting up to argv[argc], which is always a null pointer, keeps argv null-terminated with
    // one argument fewer.
    for (int i = 1; i < argc; ++i)
        argv[i] = argv[i + 1];
    --argc;
    void* shared = mmap(nullptr, sharedBytes(), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    // Neither the library nor any process the tool starts gets it.
    close(memory);
    if (shared == MAP_FAILED)
        return;
    call_in_flight::share(shared);
    // The window page lies at windowPageOffset within the mapping, while call_in_flight is handed
    // its start.
    page = std::launder(reinterpret_cast<WindowPage*>(static_cast<char*>(shared) + windowPageOffset()));
    watcherPid = getppid();
}

void windowEnds() { page->endedByTool.store(1); }

void setLibrary(const char* path) { crashes::append(page->library, sizeof page->library, 0, path); }

const char* library() { return page->library; }

void reported(const char* line, bool box)
{
    crashes::append(page->report, sizeof page->report, 0, line);
    // Written after the report text, so the flag is not raised before the line it points to is
    // complete; 2 asks for the box, 1 does not.
    page->reported.store(box ? 2 : 1);
}

pid_t senderOf(int number, char* name, size_t size)
{
    // The sender is given only for the signal number the watcher recorded; any other number
    // returns 0 and leaves name as it was.
    if (page->senderSignal.load() != number)
        return 0;
    crashes::append(name, size, 0, page->senderName);
    return page->sender.load();
}

pid_t pid() { return watcherPid; }

} // namespace watcher
