#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How often the probe's verdict is wrong over the synthetic voice fixtures
# (tests/fixtures/sound_tone.cpp): each correct one must pass (exit 0), each
# broken one must fail (exit 1). Runs each several times, a few at once, and
# prints a table of false failures and false passes; with --busy, eight busy
# loops keep both cores full the whole time.
#   bench/probe_verdicts.sh [--busy] [BUILD_DIR] [RUNS_CORRECT] [RUNS_BROKEN]   (build/release, 10, 2)
set -euo pipefail
busy=0
if [ "${1:-}" = --busy ]; then busy=1; shift; fi
build=$(cd "${1:-build/release}" && pwd)
runs=${2:-10}
broken_runs=${3:-2}
program=$build/bin/tarvw-check
fixtures=$build/tests/fixtures
[ -x "$program" ] || { echo "no $program: cmake --build --preset release" >&2; exit 1; }
correct=(tone tone_through_player tone_through_alsa tone_own_connection tone_delayed tone_starts_silent
         tone_wrong_volume)
broken=(tone_ignores_volume tone_inverted_volume tone_speed_changes_pitch tone_pitch_changes_length tone_one_voice
        tone_cut_after_30 tone_noise tone_clips tone_ignores_stop tone_resumes_after_stop tone_silent tone_late
        tone_crashes_at_20 tone_sounds_at_volume_0 tone_second_ignores_speed)
out=$(mktemp -d)
kept=${TMPDIR:-/tmp}/probe_verdicts.wrong # the reports of wrong verdicts, kept to read
rm -rf "$kept"
mkdir -p "$kept"
. "$(dirname "$0")/busy_loops.sh"
cleanup() {
    busy_loops_stop
    rm -rf "$out"
}
trap cleanup EXIT
if [ "$busy" = 1 ]; then
    busy_loops_start
fi
jobs=()
for name in "${correct[@]}"; do for run in $(seq "$runs"); do jobs+=("$name $run"); done; done
for name in "${broken[@]}"; do for run in $(seq "$broken_runs"); do jobs+=("$name $run"); done; done
start=$(date +%s)
# Four at a time, each with a sound server of its own: a run is mostly the
# library speaking in real time. xargs puts a job's name and number last.
printf '%s\n' "${jobs[@]}" | xargs -P 4 -L 1 sh -c '
    "$0" --probe --library "$1/$3/libtarvw.so" --json > "$2/$3.$4.json" 2>/dev/null; echo $? > "$2/$3.$4.status"
' "$program" "$fixtures" "$out" || true
printf '%-28s %5s %6s %6s  %s\n' fixture runs wrong kind "failing rows of a wrong verdict"
false_failures=0
false_passes=0
report() {
    local name=$1 expect=$2 kind=$3 count=0 wrong=0 rows=""
    for status_file in "$out/$name".*.status; do
        count=$((count + 1))
        status=$(cat "$status_file")
        if [ "$status" != "$expect" ]; then
            wrong=$((wrong + 1))
            json=${status_file%.status}.json
            cp "$json" "$kept/"
            rows+=$(python3 -c 'import json,sys
r=json.load(open(sys.argv[1]))
print(" ".join(x["id"] for x in r["rows"] if x["status"]=="fail") or "-", end="; ")' "$json" 2>/dev/null || echo "?; ")
        fi
    done
    printf '%-28s %5d %6d %6s  %s\n' "$name" "$count" "$wrong" "$kind" "$rows"
    if [ "$kind" = correct ]; then false_failures=$((false_failures + wrong)); else false_passes=$((false_passes + wrong)); fi
}
for name in "${correct[@]}"; do report "$name" 0 correct; done
for name in "${broken[@]}"; do report "$name" 1 broken; done
[ "$false_failures$false_passes" = 00 ] || echo "the wrong verdicts' reports: $kept"
echo "false failures: $false_failures of $((${#correct[@]} * runs)); false passes: $false_passes of $((${#broken[@]} * broken_runs));" \
     "$(( $(date +%s) - start )) s$( [ "$busy" = 1 ] && echo ', both cores busy')"
