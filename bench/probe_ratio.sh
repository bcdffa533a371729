#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole probe of a library, listening included, against the length of
# the probe's own sentence as that library speaks it (listen.speaks'
# length_ms, from the same run): the ratio is what a CI job pays per
# second of that sentence. With --busy, eight busy loops keep both cores
# full the whole time. Defaults to the bundled library.
#   bench/probe_ratio.sh [--busy] [BUILD_DIR] [RUNS] [LIBRARY]     (build/release, 3, the bundled one)
set -euo pipefail
busy=0
if [ "${1:-}" = --busy ]; then busy=1; shift; fi
build=$(cd "${1:-build/release}" && pwd)
runs=${2:-3}
library=${3:-$build/lib/tarvw-check/libtarvw.so}
program=$build/bin/tarvw-probe
[ -x "$program" ] || { echo "no $program: cmake --build --preset release --target tarvw-probe tarvw_espeak" >&2; exit 1; }
out=$(mktemp -d)
. "$(dirname "$0")/busy_loops.sh"
cleanup() {
    busy_loops_stop
    rm -rf "$out"
}
trap cleanup EXIT
if [ "$busy" = 1 ]; then
    busy_loops_start
fi
printf '%-4s %8s %10s %6s  %s\n' run "wall s" "sentence s" ratio "exit; failing or warning rows"
for run in $(seq "$runs"); do
    start=$(date +%s.%N)
    status=0
    "$program" --library "$library" --json > "$out/report.json" 2>/dev/null || status=$?
    end=$(date +%s.%N)
    python3 - "$out/report.json" "$start" "$end" "$status" "$run" <<'EOF'
import json, sys
path, start, end, status, run = sys.argv[1:]
wall = float(end) - float(start)
report = json.load(open(path))
rows = {r["id"]: r for r in report["rows"]}
length = (rows.get("listen.speaks", {}).get("measures") or {}).get("length_ms")
flagged = " ".join(f'{r["id"]}:{r["status"]}' for r in report["rows"] if r["status"] in ("warn", "fail")) or "-"
if length:
    print(f"{run:<4} {wall:8.1f} {length / 1000:10.2f} {wall / (length / 1000):6.1f}  {status}; {flagged}")
else:
    print(f"{run:<4} {wall:8.1f} {'-':>10} {'-':>6}  {status}; {flagged}")
EOF
done
