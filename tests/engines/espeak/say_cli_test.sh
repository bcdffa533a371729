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
for option in --reading --accent --no-accent --character --wav --help --version; do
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
expect 2 '' 'give both' -- --accent はい
expect 2 '' 'no-accent is for speech' -- --reading --no-accent はい

# getopt_long's forms: short, clustered, attached and --opt=value, and
# options after the text.
for args in "-r はい" "--reading はい" "はい --reading" "-ra はい" "-r -a はい" "--reading --accent=x はい"; do
    case $args in
    *accent=x*) expect 2 '' "--accent takes no value" -- $args ;;
    *a*) expect 0 '^ハ＼イ$|^ハイ$' '' -- $args ;;
    *) expect 0 '^ハイ$' '' -- $args ;;
    esac
done
expect 0 '--reading' '' -- -h
expect 0 '^tarvw-say [0-9]+\.[0-9]+\.[0-9]+$' '' -- -V
expect 2 '' "unknown option '-x'" -- -x はい
expect 2 '' "unknown option '-x'" -- --reading -rx はい
expect 2 '' "unknown option '--loud=1'" -- --loud=1 はい
expect 2 '' 'must be 0 or 1, not .2.' -- --character=2 はい
expect 2 '' 'must be 0 or 1, not .2.' -- -c2 はい
expect 2 '' 'needs 0 or 1' -- -c
expect 2 '' 'needs a file name' -- -w
expect 2 '' 'needs a file name' -- --wav= はい
for args in "--character=1 --wav=$dir/forms-long.wav" "-c1 -w$dir/forms-short.wav" "-c 1 -w $dir/forms-apart.wav"; do
    expect 0 '' '' -- $args はい
done
for form in long short apart; do
    [ -s "$dir/forms-$form.wav" ] || fail "the $form forms wrote no WAV"
done
cmp -s "$dir/forms-long.wav" "$dir/forms-short.wav" && cmp -s "$dir/forms-long.wav" "$dir/forms-apart.wav" ||
    fail "the same options in other forms spoke differently"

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

# The accent view: phrases apart, ＼ after the fall, punctuation kept; the
# plain reading keeps no marks.
expect 0 '^ア＼メガ フ＼ッタノデ、カ＼サヲ モ＼ッテ イキマ＼ス。$' '' -- --reading --accent 雨が降ったので、傘を持って行きます。
expect 0 '^アメガフッタノデ、カサヲモッテイキマス。$' '' -- --reading 雨が降ったので、傘を持って行きます。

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
# Without the accent, the same speech about as long: the accent does not
# slow the speaker down.
expect 0 '' '' -- --wav "$dir/accent.wav" 来週の日曜日に、家族で山へ行く予定です。
expect 0 '' '' -- --no-accent --wav "$dir/flat.wav" 来週の日曜日に、家族で山へ行く予定です。
if [ -f "$dir/accent.wav" ] && [ -f "$dir/flat.wav" ]; then
    accent=$(stat -c %s "$dir/accent.wav") flat=$(stat -c %s "$dir/flat.wav")
    [ $((accent * 100)) -le $((flat * 110)) ] && [ $((accent * 100)) -ge $((flat * 90)) ] ||
        fail "with the accent $accent bytes, without $flat: more than 10 % apart"
    cmp -s "$dir/accent.wav" "$dir/flat.wav" && fail "--no-accent changed nothing"
else
    fail "no accent.wav or flat.wav"
fi

# --wav replaces only a regular file. A device node, a FIFO, a folder and
# links to each (and to standard output through /proc) are refused with
# status 1 and left exactly as they were: no .part beside them, nothing
# written into a FIFO's reader.
targets=$dir/targets
mkdir "$targets"
mkfifo "$targets/fifo"
mkdir "$targets/folder"
ln -s fifo "$targets/link-to-fifo"
ln -s folder "$targets/link-to-folder"
ln -s /proc/self/fd/1 "$targets/link-to-stdout"
ln -s nothing-here "$targets/dangling-link"
echo kept >"$targets/file"
ln -s file "$targets/link-to-file"
refused="fifo:FIFO folder:folder link-to-fifo:symbolic link-to-folder:symbolic link-to-stdout:symbolic
    dangling-link:symbolic link-to-file:symbolic"
# A device node needs the right to make one; the same as /dev/full.
if mknod "$targets/device" c 1 7 2>/dev/null; then
    ln -s device "$targets/link-to-device"
    refused="$refused device:character link-to-device:symbolic"
else
    echo "note: cannot mknod here; the device node cases are left out"
fi
before=$(cd "$targets" && stat -c '%n %F %i %t:%T %s %Y' -- * | sort)
for case in $refused; do
    name=${case%%:*} kind=${case#*:}
    expect 1 '' "will not write .*$name: it is a $kind" -- --wav "$targets/$name" はい
done
expect 1 '' "will not write /proc/self/fd/1: it is a symbolic link" -- --wav /proc/self/fd/1 はい
[ ! -s "$dir/out" ] || fail "--wav /proc/self/fd/1 wrote to standard output"
after=$(cd "$targets" && stat -c '%n %F %i %t:%T %s %Y' -- * | sort)
[ "$before" = "$after" ] || fail "a refused --wav target changed: $(diff <(echo "$before") <(echo "$after"))"
[ "$(cat "$targets/file")" = kept ] || fail "the file behind a refused link changed"
ls "$targets" | grep -q '\.part$' && fail "a .part was left beside a refused target: $(ls "$targets")"
# The regular file itself is replaced, as asked.
expect 0 '' '' -- --wav "$targets/file" はい
[ "$(head -c 4 "$targets/file")" = RIFF ] || fail "--wav did not replace a regular file"

# A file name that is not UTF-8 (Latin-1 "café") is the file written.
cafe=$(printf 'caf\xe9')
expect 0 '' '' -- --wav "$dir/$cafe.wav" はい
[ -s "$dir/$cafe.wav" ] || fail "no WAV under a Latin-1 name: $(ls "$dir" | od -c | head -3)"

# SIGINT and SIGTERM cut the speech where it is, keep the WAV whole, and
# end as a shell reports them: 128 and the signal's number.
long=$(printf '今日は良い天気です。%.0s' $(seq 200))
for signal in INT:130 TERM:143; do
    name=${signal%%:*} status=${signal#*:}
    rm -f "$dir/cut.wav"
    "$say" --wav "$dir/cut.wav" "$long" </dev/null 2>"$dir/err" &
    pid=$!
    # Speaking, a busy machine or not: its WAV holds sound past its 44-byte
    # header (a WAV stopped before any sound is not kept, by design).
    sounding() { [ "$(stat -c %s "$dir/cut.wav.part" 2>/dev/null || echo 0)" -gt 44 ]; }
    for _ in $(seq 1200); do
        sounding && break
        sleep 0.05
    done
    sounding || fail "SIG$name: no speech began within 60 s"
    kill -s "$name" "$pid"
    got=0
    wait "$pid" || got=$?
    [ "$got" -eq "$status" ] || fail "SIG$name: ended with $got, not $status"
    [ -f "$dir/cut.wav" ] && [ "$(od -An -tu4 -j40 -N4 "$dir/cut.wav" | tr -d ' ')" -eq $(($(stat -c %s "$dir/cut.wav") - 44)) ] ||
        fail "SIG$name: the cut WAV is not whole"
done

# Without the accent dictionary beside it (its espeak-ng voices there, as
# installed): the accent view says so, and speech goes on flat with one
# line on stderr.
mkdir -p "$dir/alone/bin" "$dir/alone/lib/tarvw-check"
cp "$say" "$dir/alone/bin/tarvw-say"
cp -P -r "$(dirname "$say")/../lib/tarvw-check/espeak-ng-data" "$dir/alone/lib/tarvw-check/"
say_here=$say
say=$dir/alone/bin/tarvw-say
expect 1 '' 'no accent dictionary' -- --reading --accent はい
expect 0 '^ハイ$' '' -- --reading はい
expect 0 '' 'speaking without pitch accent' -- --wav "$dir/alone.wav" はい
[ "$(grep -c . "$dir/err")" -eq 1 ] || fail "more than one line without the dictionary: $(cat "$dir/err")"
say=$say_here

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
