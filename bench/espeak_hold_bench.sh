#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# espeak_hold_bench in fresh processes, quiet and then beside eight busy
# loops: the median and the worst of each figure.
#   bench/espeak_hold_bench.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(realpath "$1")
rounds=${2:-9}
bench=$build/bin/espeak_hold_bench
library=$build/lib/tarvw-check/libtarvw.so
dir=$(mktemp -d)
. "$(dirname "$0")/busy_loops.sh"
trap 'busy_loops_stop; rm -rf "$dir"' EXIT

measure() {
    : >"$dir/figures"
    for _ in $(seq "$rounds"); do
        for mode in speak early; do
            rm -rf "$dir/wav" && mkdir "$dir/wav"
            TARVW_WAV_DIR=$dir/wav "$bench" "$library" "$mode" | tr ',' '\n' >>"$dir/figures"
        done
    done
    python3 - "$dir/figures" <<'PY'
import collections, statistics, sys
figures = collections.defaultdict(list)
for line in open(sys.argv[1]):
    name, value, unit = line.split()
    figures[name].append(float(value))
for name, values in figures.items():
    print(f"  {name:22} median {statistics.median(values):8.2f} ms, worst {max(values):8.2f} ms ({len(values)} runs)")
PY
}

echo "quiet (load $(cut -d' ' -f1 /proc/loadavg)):"
measure
busy_loops_start
sleep 1
echo "beside eight busy loops (load $(cut -d' ' -f1 /proc/loadavg)):"
measure
busy_loops_stop
