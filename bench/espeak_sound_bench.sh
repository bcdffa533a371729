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

# Run again inside a private PulseAudio server of its own.
if [ -z "${TARVW_SOUND_SERVER:-}" ]; then
    exec /usr/bin/python3 "$(dirname "$0")/../tests/e2e/sound_server.py" --sink bench_sink --rate 22050 -- \
        "$0" "$build"
fi
unset TARVW_WAV_DIR
"$bench" "$library"
