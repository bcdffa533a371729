#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The espeak-ng library plays through the system's sound server: a private
# PulseAudio with a null sink stands in for the sound card, and the sink's
# monitor is recorded while the library speaks.
#   pulseaudio_playback_test.sh SPEAK_ONCE LIBTARVW
set -euo pipefail
speak_once=$1 library=$2

# Run again inside a private PulseAudio server of the test's own.
if [ -z "${TARVW_SOUND_SERVER:-}" ]; then
    exec /usr/bin/python3 "$(dirname "$0")/../../e2e/sound_server.py" --sink check_sink -- "$0" "$@"
fi

dir=$(mktemp -d)
recorder=""
cleanup() {
    [ -n "$recorder" ] && kill "$recorder" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

parec -d check_sink.monitor --format=s16le --rate=22050 --channels=2 >"$dir/heard.raw" &
recorder=$!
# "こんにちは" in code page 932.
"$speak_once" "$library" "$(printf '\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd')"
kill "$recorder"; wait "$recorder" 2>/dev/null || true
recorder=""

rms=$(sox -t raw -r 22050 -e signed -b 16 -c 2 "$dir/heard.raw" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
echo "heard at the sink: RMS $rms"
awk -v rms="$rms" 'BEGIN { exit !(rms > 0.01) }' || { echo "no speech reached the sink"; exit 1; }
