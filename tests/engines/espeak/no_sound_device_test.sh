#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# With no sound server, no sound card and no TARVW_WAV_DIR, the espeak-ng
# library drops the speech with one line on stderr, and neither crashes
# nor hangs.
#   no_sound_device_test.sh SPEAK_ONCE LIBTARVW
set -euo pipefail
speak_once=$1 library=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_SERVER=unix:$dir/no-such-server ALSA_CONFIG_PATH=$dir/empty.conf
: >"$dir/empty.conf"
unset TARVW_WAV_DIR
status=0
timeout 60 "$speak_once" "$library" "$(printf '\x82\xb1\x82\xf1')" 2>"$dir/err" || status=$?
cat "$dir/err"
[ "$status" -eq 0 ] || { echo "speak_once ended with status $status"; exit 1; }
lines=$(grep -c "libtarvw: no sound output" "$dir/err" || true)
[ "$lines" -eq 1 ] || { echo "expected one line about the missing output, got $lines"; exit 1; }
