#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tarvw-say as a user runs it: help, version, usage errors, the reading of
# an argument and of standard input, bad text, and speech to a WAV file.
#   say_cli_test.sh TARVW_SAY
set -uo pipefail
say=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS STDOUT-GREP STDERR-GREP -- ARGS...: runs tarvw-say with stdin from $dir/in.
expect() {
    local status=$1 out=$2 err=$3
    shift 4
    local got=0
    "$say" "$@" <"$dir/in" >"$dir/out" 2>"$dir/err" || got=$?
    [ "$got" -eq "$status" ] || fail "tarvw-say $* ended with $got, not $status ($(cat "$dir/err"))"
    [ -z "$out" ] || grep -qE -- "$out" "$dir/out" || fail "tarvw-say $*: stdout lacks '$out': $(cat "$dir/out")"
    [ -z "$err" ] || grep -qE -- "$err" "$dir/err" || fail "tarvw-say $*: stderr lacks '$err': $(cat "$dir/err")"
}
: >"$dir/in"

expect 0 '--reading' '' -- --help
for option in --reading --character --wav --help --version; do
    grep -q -- "$option" "$dir/out" || fail "--help does not mention $option"
done
expect 0 '^tarvw-say [0-9]+\.[0-9]+\.[0-9]+$' '' -- --version

# Usage errors: status 2, the reason and the usage on stderr.
expect 2 '' 'must be 0 or 1' -- --character 2 はい
grep -q '^usage: tarvw-say' "$dir/err" || fail "a usage error does not show the usage"
expect 2 '' 'needs 0 or 1' -- --character
expect 2 '' 'needs a file name' -- --wav
expect 2 '' "unknown option '--loud'" -- --loud はい
expect 2 '' 'one TEXT only' -- はい いいえ
expect 2 '' 'takes no --character or --wav' -- --reading --wav "$dir/x.wav" はい

# The reading, from the argument and from standard input, on one line.
expect 0 '^キョーワジューニガツツイタチデス。$' '' -- --reading 今日は12月1日です。
printf '気温は-5℃、\n円周率は3.14。\n' >"$dir/in"
expect 0 '^キオンワマイナスゴド、エンシューリツワサンテンイチヨン。$' '' -- --reading
[ "$(wc -l <"$dir/out")" -eq 1 ] || fail "the reading of two lines is not one line"
expect 0 '^マイナスゴ$' '' -- --reading -- -5
printf 'abc\xff\xfe' >"$dir/in"
expect 1 '' 'not UTF-8 \(byte 3\)' -- --reading

# A NUL in standard input: said, status 1, and no part of the text read or
# spoken, rather than the part before it alone.
printf 'はい\0いいえ' >"$dir/in"
expect 1 '' 'NUL byte \(byte 6\)' -- --reading
[ ! -s "$dir/out" ] || fail "a text with a NUL was read: $(cat "$dir/out")"
expect 1 '' 'NUL byte' -- --wav "$dir/nul.wav"
[ ! -e "$dir/nul.wav" ] && [ ! -e "$dir/nul.wav.part" ] || fail "a text with a NUL was spoken"

# Speech to a WAV file: whole, a tenth of a second or more, no .part left.
: >"$dir/in"
expect 0 '' '' -- --character 1 --wav "$dir/hello.wav" こんにちは
if [ -f "$dir/hello.wav" ]; then
    size=$(stat -c %s "$dir/hello.wav")
    data=$(od -An -tu4 -j40 -N4 "$dir/hello.wav" | tr -d ' ')
    [ "$data" -eq $((size - 44)) ] && [ "$data" -gt 8820 ] || fail "hello.wav: $size bytes, header says $data of data"
else
    fail "no hello.wav"
fi
[ ! -e "$dir/hello.wav.part" ] || fail "hello.wav.part left behind"
expect 1 '' "no-such-folder/out.wav.part: No such file or directory" -- --wav "$dir/no-such-folder/out.wav" はい

# TARVW_WAV_DIR, as the library honours it: numbered files there, on from
# the highest; --wav, named on the command line, goes before it.
mkdir "$dir/wavs"
: >"$dir/wavs/0041-c0.wav"
(
    export TARVW_WAV_DIR=$dir/wavs PULSE_SERVER=unix:$dir/no-such-server
    expect 0 '' '' -- --character 1 はい
    [ -s "$dir/wavs/0042-c1.wav" ] || fail "TARVW_WAV_DIR: no 0042-c1.wav in $(ls "$dir/wavs")"
    expect 0 '' '' -- --wav "$dir/named.wav" はい
    [ -s "$dir/named.wav" ] && [ "$(ls "$dir/wavs" | wc -l)" -eq 2 ] || fail "--wav did not go before TARVW_WAV_DIR"
    [ "$failures" -eq 0 ]
)
[ $? -eq 0 ] || failures=$((failures + 1))

# Speech with no sound output at all: one line, status 1, no hang.
(
    export HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_SERVER=unix:$dir/no-such-server ALSA_CONFIG_PATH=$dir/in
    expect 1 '' 'no sound output' -- はい
)
[ $? -eq 0 ] || failures=$((failures + 1))

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "all tarvw-say cases passed"
