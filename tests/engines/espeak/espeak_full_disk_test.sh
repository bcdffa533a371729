#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The espeak-ng library's WAV files on a full disk: a 64 KiB tmpfs, mounted
# in a private mount namespace, takes a short utterance but not a long one.
# The long one leaves no file and no ".part" behind, one stderr line names
# it and the reason, and the next utterance is written whole.
#   espeak_full_disk_test.sh SPEAK_ONCE LIBTARVW
# Exit 77 (skipped) where no mount namespace or tmpfs can be made.
set -euo pipefail
speak_once=$1 library=$2

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/disk"

if ! unshare -m true 2>"$dir/why"; then
    echo "SKIPPED: cannot make a private mount namespace (unshare -m: $(cat "$dir/why")); needs root or user namespaces"
    exit 77
fi

# "こんにちは" five times (some 4 s, 350 KB) and "はい" (0.3 s, 30 KB), code page 932.
hello=$(printf '\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd')
long="$hello$hello$hello$hello$hello"
short=$(printf '\x82\xcd\x82\xa2')

status=0
unshare -m bash -c '
    mount -t tmpfs -o size=64k tmpfs "$1" 2>"$4/why" || exit 77
    TARVW_WAV_DIR=$1 timeout 60 "$2" "$3" "$5" "$6" 2>"$4/err"
    status=$?
    ls -A "$1" >"$4/files"
    for f in "$1"/*.wav; do [ -e "$f" ] && cp "$f" "$4/"; done
    exit $status
' _ "$dir/disk" "$speak_once" "$library" "$dir" "$long" "$short" || status=$?
if [ "$status" -eq 77 ]; then
    echo "SKIPPED: cannot mount a tmpfs in the namespace: $(cat "$dir/why")"
    exit 77
fi
cat "$dir/err"
[ "$status" -eq 0 ] || { echo "speak_once ended with status $status"; exit 1; }

echo "left on the small disk: $(tr '\n' ' ' <"$dir/files")"
[ "$(cat "$dir/files")" = "0002-c0.wav" ] || { echo "expected only 0002-c0.wav"; exit 1; }
lines=$(grep -c '^libtarvw:' "$dir/err" || true)
[ "$lines" -eq 1 ] || { echo "expected one line about the full disk, got $lines"; exit 1; }
grep -q '0001-c0.wav.*No space left on device' "$dir/err" || { echo "the line names neither the file nor the reason"; exit 1; }

# The file that was written is whole: both sizes in its header agree with it.
file=$dir/0002-c0.wav
size=$(stat -c %s "$file")
riff=$(od -An -tu4 -j4 -N4 "$file" | tr -d ' ')
data=$(od -An -tu4 -j40 -N4 "$file" | tr -d ' ')
echo "0002-c0.wav: $size bytes, RIFF size $riff, data size $data"
[ "$riff" -eq $((size - 8)) ] && [ "$data" -eq $((size - 44)) ] && [ "$data" -gt 10000 ] ||
    { echo "the header does not match the file"; exit 1; }
