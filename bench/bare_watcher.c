// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for what any watcher process costs the window's start-up: a C
// program that does nothing but vfork, exec the program it is given, and
// wait for it. startup_bench.py starts the window's program through it,
// beside tarvw-check's own watcher.
//   bare_watcher PROGRAM [ARGUMENT...]
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        fputs("usage: bare_watcher PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const pid_t child = vfork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
