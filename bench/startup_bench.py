#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up and peak memory of tarvw-check as a user meets them: the whole
program launched on an X server (Xvfb), timed from launch until its window
is mapped, beside a bare Qt window program measured the same way in the
same run, in alternating order.

    startup_bench.py BUILD_DIR [ROUNDS]

Variants: the bare window; tarvw-check with its bundled library (against a
private PulseAudio sound server, as a desktop has one); tarvw-check with the
recorder library; the window's program with the recorder, started without
the watcher, and started through a bare watcher (bench/bare_watcher.c: only
vfork, exec and wait); and, where BEFORE names one, another build of the window's
program with the recorder, started the same way, so that a change is
measured against the program before it in the same run:

    BEFORE=path/to/tarvw-check-window startup_bench.py BUILD_DIR [ROUNDS]

Each launch is closed like a window manager would, and
its peak RSS read from the kernel's account of the ended process.
"""
import os
import select
import shutil
import statistics
import subprocess
import sys
import time

from Xlib import X, display

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from on_x import XServer, close_like_a_window_manager  # noqa: E402
from sound_server import SoundServer  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
PROGRAM = os.path.join(BUILD, "bin", "tarvw-check")
BARE = os.path.join(BUILD, "bin", "bare_window")
BARE_WATCHER = os.path.join(BUILD, "bin", "bare_watcher")
WINDOW = os.path.join(BUILD, "lib", "tarvw-check", "tarvw-check-window")
RECORDER_DIR = os.path.join(BUILD, "engines", "recorder")


def name_of(d, window):
    value = window.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
    return value.value.decode() if value else ""


def launch(d, command, env, title):
    """Returns (ms from launch to the window mapped, peak RSS in MB)."""
    root = d.screen().root
    while d.pending_events():
        d.next_event()
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = None
    deadline = time.monotonic() + 30
    while window is None:
        if not d.pending_events():
            select.select([d.fileno()], [], [], 0.5)
        while d.pending_events():
            event = d.next_event()
            if event.type == X.MapNotify and event.event == root and window is None:
                mapped = time.perf_counter()
                window = event.window
        if time.monotonic() > deadline or (window is None and process.poll() is not None):
            process.kill()
            sys.exit(f"{command[0]}: no window mapped")
    if title not in name_of(d, window):
        sys.exit(f"{command[0]}: the first window mapped is {name_of(d, window)!r}, not {title!r}")
    close_like_a_window_manager(d.get_display_name(), window.id)
    # Reaped here rather than by Popen, for the ended process's resource usage.
    deadline = time.monotonic() + 10
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            process.kill()
            sys.exit(f"{command[0]}: did not end when its window was closed")
        time.sleep(0.01)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{command[0]}: ended with status {process.returncode}")
    return (mapped - start) * 1000, usage.ru_maxrss / 1024


def main():
    for tool in ("Xvfb", "pulseaudio", "pactl"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed: scripts/install-deps test")
    xvfb = XServer()
    name = xvfb.display
    pulse = SoundServer("bench_sink")
    try:
        env = dict(pulse.env, DISPLAY=name)
        for key in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LD_LIBRARY_PATH", "TARVW_WAV_DIR"):
            env.pop(key, None)
        variants = {
            "bare Qt window": ([BARE], env, "bare window"),
            "tarvw-check, bundled library": ([PROGRAM], env, "TARVW"),
            "tarvw-check, recorder": ([PROGRAM], dict(env, LD_LIBRARY_PATH=RECORDER_DIR), "TARVW"),
            # The window's program started straight, without the watcher:
            # what the watcher costs is the line above against this one.
            "window alone, recorder": ([WINDOW], dict(env, LD_LIBRARY_PATH=RECORDER_DIR), "TARVW"),
            # The same through a watcher that does nothing but vfork, exec
            # and wait: the least any watcher process costs.
            "bare watcher, recorder": ([BARE_WATCHER, WINDOW], dict(env, LD_LIBRARY_PATH=RECORDER_DIR), "TARVW"),
        }
        if os.environ.get("BEFORE"):
            variants["window alone, recorder, BEFORE"] = ([os.path.abspath(os.environ["BEFORE"])],
                                                          dict(env, LD_LIBRARY_PATH=RECORDER_DIR), "TARVW")
        d = display.Display(name)
        d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        d.sync()
        names = list(variants)
        for name_ in names:  # one unmeasured launch each: the files are in the page cache for all
            launch(d, *variants[name_])
        times = {n: [] for n in names}
        rss = {n: [] for n in names}
        for round_ in range(ROUNDS):
            order = names[round_ % len(names):] + names[:round_ % len(names)]
            for n in order:
                ms, mb = launch(d, *variants[n])
                times[n].append(ms)
                rss[n].append(mb)
    finally:
        pulse.close()
        xvfb.close()

    bare = names[0]
    base_ms = statistics.median(times[bare])
    base_mb = statistics.median(rss[bare])
    print(f"{ROUNDS} launches each, alternating, on Xvfb; median [quartiles]")
    print(f"{'':32} {'launch to window mapped':>34} {'peak RSS':>26}")
    for n in names:
        q = statistics.quantiles(times[n], n=4)
        ms = statistics.median(times[n])
        mb = statistics.median(rss[n])
        print(f"{n:32} {ms:7.1f} ms [{q[0]:6.1f}, {q[2]:6.1f}] ratio {ms / base_ms:4.2f}"
              f"   {mb:6.1f} MB ratio {mb / base_mb:4.2f}")


if __name__ == "__main__":
    main()
