#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where the whole probe of a library spends its time: each row's check
# timed from the row before it to its own arrival (the table's rows are
# written as each check ends), then the phases summed: the start (server,
# child, checks of calls), each listening check, and Close with the wait
# for the library's threads. The sentence's heard length is given too, so
# that each phase reads against it. With --busy, eight busy loops keep both
# cores full the whole time.
#   bench/probe_phases.sh [--busy] [BUILD_DIR] [LIBRARY]     (build/release, the bundled one)
set -euo pipefail
busy=0
if [ "${1:-}" = --busy ]; then busy=1; shift; fi
build=$(cd "${1:-build/release}" && pwd)
library=${2:-$build/lib/tarvw-check/libtarvw.so}
program=$build/bin/tarvw-probe
[ -x "$program" ] || { echo "no $program: cmake --build --preset release --target tarvw-probe tarvw_espeak" >&2; exit 1; }
. "$(dirname "$0")/busy_loops.sh"
trap busy_loops_stop EXIT
if [ "$busy" = 1 ]; then
    busy_loops_start
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 - "$program" "$library" <<'EOF'
import re, subprocess, sys, time
program, library = sys.argv[1:]
start = time.monotonic()
last = start
steps = []  # (seconds since the row before, the row's check name, its detail)
child = subprocess.Popen([program, "--library", library], stdout=subprocess.PIPE, text=True)
for line in child.stdout:
    now = time.monotonic()
    steps.append((now - last, line.rstrip("\n")))
    last = now
child.wait()
total = time.monotonic() - start
length = None
phases = {}
order = []
def add(phase, seconds):
    if phase not in phases:
        order.append(phase)
        phases[phase] = 0.0
    phases[phase] += seconds
for seconds, line in steps:
    name = line[:42].strip()
    if name.startswith("listen: "):
        add(name, seconds)
        found = re.search(r"first sound [0-9.]+ ms after the call, ([0-9]+) ms long", line)
        if found:
            length = float(found.group(1)) / 1000
    elif name.startswith(("TARV_Close", "threads started", "processes started")):
        add("Close, and the library's threads and processes after it", seconds)
    elif name.startswith("exit ") or not name:
        add("the end: report and child's exit", seconds)
    else:
        add("the start: server, child, checks of calls", seconds)
print(f"{'phase':<58} {'s':>6} {'x sentence':>10}")
for phase in order:
    ratio = f"{phases[phase] / length:10.2f}" if length else f"{'-':>10}"
    print(f"{phase:<58} {phases[phase]:6.2f} {ratio}")
print(f"{'whole probe':<58} {total:6.2f} {total / length if length else float('nan'):10.2f}")
print(f"sentence heard: {length if length else '-'} s; exit {child.returncode}")
EOF
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
