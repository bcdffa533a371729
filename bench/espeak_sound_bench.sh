#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs espeak_sound_bench against a private PulseAudio server whose default
# sink is a null sink, bench_sink, recorded at its monitor.
#   bench/espeak_sound_bench.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
bench=$build/bin/espeak_sound_bench
library=$build/lib/tarvw-check/libtarvw.so
[ -x "$bench" ] || { echo "no $bench: cmake --build --preset release --target espeak_sound_bench" >&2; exit 1; }

dir=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
    cp "$dir/server.log" "$build/espeak_sound_bench-server.log" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
export HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_RUNTIME_PATH=$dir/pulse PULSE_SERVER=unix:$dir/native
unset TARVW_WAV_DIR
# --no-cpu-limit: on a busy machine the server would otherwise abort itself.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --no-cpu-limit --log-target=file:"$dir/server.log" \
    -L "module-null-sink sink_name=bench_sink rate=22050" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" &
server=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null || { echo "the sound server did not start:"; cat "$dir/server.log"; exit 1; }
pactl set-default-sink bench_sink
"$bench" "$library"
