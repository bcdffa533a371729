#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The espeak-ng library plays through the system's sound server: a private
# PulseAudio with a null sink stands in for the sound card, and the sink's
# monitor is recorded while the library speaks.
#   pulseaudio_playback_test.sh SPEAK_ONCE LIBTARVW
set -euo pipefail
speak_once=$1 library=$2

dir=$(mktemp -d)
server=""
recorder=""
cleanup() {
    [ -n "$recorder" ] && kill "$recorder" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

export HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_RUNTIME_PATH=$dir/pulse PULSE_SERVER=unix:$dir/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --no-cpu-limit --log-target=file:"$dir/server.log" \
    -L "module-null-sink sink_name=check_sink" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" &
server=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null || { echo "the sound server did not start:"; cat "$dir/server.log"; exit 1; }
pactl set-default-sink check_sink

parec -d check_sink.monitor --format=s16le --rate=22050 --channels=2 >"$dir/heard.raw" &
recorder=$!
# "こんにちは" in code page 932.
"$speak_once" "$library" "$(printf '\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd')"
kill "$recorder"; wait "$recorder" 2>/dev/null || true
recorder=""

rms=$(sox -t raw -r 22050 -e signed -b 16 -c 2 "$dir/heard.raw" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
echo "heard at the sink: RMS $rms"
awk -v rms="$rms" 'BEGIN { exit !(rms > 0.01) }' || { echo "no speech reached the sink"; exit 1; }
