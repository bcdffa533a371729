#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole probe of the bundled library, listening included, as a user runs
# it: wall time of each run, and of each row's check, from the rows' arrival.
#   bench/probe_time.sh [BUILD_DIR] [RUNS]     (default build/release, 3)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
runs=${2:-3}
program=$build/bin/tarvw-check
library=$build/lib/tarvw-check/libtarvw.so
[ -x "$program" ] || { echo "no $program: cmake --build --preset release --target tarvw-check tarvw_espeak" >&2; exit 1; }
for run in $(seq "$runs"); do
    start=$(date +%s.%N)
    status=0
    "$program" --probe --library "$library" >/dev/null 2>&1 || status=$?
    end=$(date +%s.%N)
    awk -v run="$run" -v s="$start" -v e="$end" -v status="$status" \
        'BEGIN { printf "run %d: %.1f s, exit %d\n", run, e - s, status }'
done
