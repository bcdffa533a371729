#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copies of the bundled library with one part broken: its core cut short,
# built for another machine, or no library at all; its accent dictionary
# corrupt, or absent. Each is named with its file and reason, by the
# library in a program that speaks, in the window, by the probe and by
# tarvw-say; none crashes, and speech goes on where it can (flat without
# the dictionary).
#   broken_parts_test.sh TARVW_CHECK SPEAK_ONCE TARVW_SAY BUNDLED_DIR
set -uo pipefail
check=$1 speak_once=$2 say=$3 bundled=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export PULSE_SERVER=unix:$dir/no-such-server

# A fresh copy in $dir/copy: bin/tarvw-say and lib/tarvw-check/ as installed.
fresh_copy() {
    rm -rf "$dir/copy"
    mkdir -p "$dir/copy/bin" "$dir/copy/lib/tarvw-check"
    cp "$say" "$dir/copy/bin/tarvw-say"
    cp "$bundled/libtarvw.so" "$bundled/libtarvw-espeak-core.so" "$dir/copy/lib/tarvw-check/"
    cp -P -r "$bundled/naist-jdic" "$bundled/espeak-ng-data" "$dir/copy/lib/tarvw-check/"
}
lib=$dir/copy/lib/tarvw-check

break_core_truncated() { head -c 6000 "$bundled/libtarvw-espeak-core.so" >"$lib/libtarvw-espeak-core.so"; }
# e_machine, at byte 18, set to ARM64's 183 (or, on ARM64, x86-64's 62).
break_core_foreign() {
    local machine='\xb7\x00'
    [ "$(uname -m)" = aarch64 ] && machine='\x3e\x00'
    printf "$machine" | dd of="$lib/libtarvw-espeak-core.so" bs=1 seek=18 conv=notrunc status=none
}
break_core_text() { echo "not a library" >"$lib/libtarvw-espeak-core.so"; }
break_dictionary_garbage() {
    rm "$lib/naist-jdic/sys.dic"
    head -c 65536 /dev/urandom >"$lib/naist-jdic/sys.dic"
}
break_dictionary_cut() {
    rm "$lib/naist-jdic/matrix.bin"
    head -c 1000 "$bundled/naist-jdic/matrix.bin" >"$lib/naist-jdic/matrix.bin"
}
# As without the package that holds it: the links lead nowhere.
break_dictionary_absent() {
    for part in char.bin matrix.bin sys.dic unk.dic; do ln -sfn "$dir/no-dictionary/$part" "$lib/naist-jdic/$part"; done
}

core=libtarvw-espeak-core.so
# case # what the library says, once # can it still speak
cases=(
    "core_truncated#cannot load its core $lib/$core: truncated: 6000 bytes, its segments need [0-9]+; speech is dropped#no"
    "core_foreign#cannot load its core $lib/$core: built for [^,]+, not for this [^,]+ machine; speech is dropped#no"
    "core_text#cannot load its core: $lib/$core: (invalid ELF header|file too short); speech is dropped#no"
    "dictionary_garbage#the accent dictionary in $lib/naist-jdic is broken: $lib/naist-jdic/sys.dic: 65536 bytes, its header gives [0-9]+; speaking without pitch accent#yes"
    "dictionary_cut#the accent dictionary in $lib/naist-jdic is broken: $lib/naist-jdic/matrix.bin: 1000 bytes, its header gives 3792262; speaking without pitch accent#yes"
    "dictionary_absent#no accent dictionary \(naist-jdic\) beside the library; speaking without pitch accent#yes"
)
hello=$(printf '\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd')
for case in "${cases[@]}"; do
    IFS='#' read -r name said speaks <<<"$case"
    fresh_copy
    "break_$name"

    # A program that speaks through the library: the reason once, no
    # crash, and speech where there is a core.
    rm -rf "$dir/wav" && mkdir "$dir/wav"
    status=0
    TARVW_WAV_DIR=$dir/wav timeout 60 "$speak_once" "$lib/libtarvw.so" "$hello" 2>"$dir/err" || status=$?
    [ "$status" -eq 0 ] || fail "$name: speak_once ended with $status: $(cat "$dir/err")"
    [ "$(grep -cE -- "^libtarvw: $said$" "$dir/err")" -eq 1 ] || fail "$name: the library did not say '$said' once: $(cat "$dir/err")"
    files=$(find "$dir/wav" -name '*.wav' | wc -l)
    if [ "$speaks" = yes ]; then
        [ "$files" -eq 1 ] || fail "$name: nothing spoken, though the core is whole"
    else
        [ "$files" -eq 0 ] || fail "$name: spoke without its core"
    fi

    # The probe: the report carries the library's words, and no crash.
    status=0
    timeout 120 "$check" --probe --library "$lib/libtarvw.so" >"$dir/report" 2>&1 || status=$?
    [ "$status" -lt 128 ] || fail "$name: the probe ended with $status"
    grep -qE -- "libtarvw: $said" "$dir/report" || fail "$name: the probe's report lacks '$said': $(tail -20 "$dir/report")"
    grep -qiE 'crash|SIGBUS|SIGSEGV' "$dir/report" && fail "$name: the probe reports a crash: $(grep -iE 'crash|SIG' "$dir/report")"

    # The window: the library's words on its stderr once the library has
    # prepared (a moment after TARV_Open), then a close as usual.
    QT_QPA_PLATFORM=offscreen "$check" --library "$lib/libtarvw.so" >/dev/null 2>"$dir/window-err" &
    window=$!
    for _ in $(seq 300); do
        grep -q -- "^libtarvw: " "$dir/window-err" && break
        kill -0 "$window" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$window" 2>/dev/null
    # One SIGTERM ends the tool within its 2 s grace; 30 s is load, not
    # grace. A tool still there then is a failure, shown with what each of
    # its processes was waiting for and holding, never a test that hangs.
    for _ in $(seq 300); do
        kill -0 "$window" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$window" 2>/dev/null; then
        for pid in "$window" $(pgrep -P "$window"); do
            echo "process $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
            grep -E '^(State|SigPnd|ShdPnd|SigBlk|SigIgn|SigCgt):' "/proc/$pid/status" | tr '\n' ' '
            echo "waiting in $(cat "/proc/$pid/wchan")"
        done
        fail "$name: the tool was still running 30 s after one SIGTERM: $(cat "$dir/window-err")"
        pkill -KILL -P "$window"
        kill -KILL "$window"
    fi
    status=0
    wait "$window" || status=$?
    [ "$status" -eq 0 ] || fail "$name: the window ended with $status: $(cat "$dir/window-err")"
    grep -q -- "^tarvw-check: using $lib/libtarvw.so$" "$dir/window-err" ||
        fail "$name: the window did not load the copy: $(cat "$dir/window-err")"
    [ "$(grep -cE -- "^libtarvw: $said$" "$dir/window-err")" -eq 1 ] ||
        fail "$name: the window's stderr did not have '$said' once: $(cat "$dir/window-err")"
    grep -qiE 'crash|SIGBUS|SIGSEGV' "$dir/window-err" && fail "$name: the window crashed: $(cat "$dir/window-err")"

    # tarvw-say has the core built in; its dictionary is the copy's.
    case $name in
    dictionary_absent)
        status=0
        "$dir/copy/bin/tarvw-say" --reading --accent はい >/dev/null 2>"$dir/err" || status=$?
        [ "$status" -eq 1 ] && grep -q "^tarvw-say: no accent dictionary" "$dir/err" ||
            fail "$name: tarvw-say --accent ended with $status: $(cat "$dir/err")"
        ;;
    dictionary_*)
        status=0
        "$dir/copy/bin/tarvw-say" --reading --accent はい >/dev/null 2>"$dir/err" || status=$?
        [ "$status" -eq 1 ] && grep -qE "^tarvw-say: the accent dictionary in $lib/naist-jdic is broken: " "$dir/err" ||
            fail "$name: tarvw-say --accent ended with $status: $(cat "$dir/err")"
        status=0
        "$dir/copy/bin/tarvw-say" --wav "$dir/say.wav" はい 2>"$dir/err" || status=$?
        [ "$status" -eq 0 ] && [ -s "$dir/say.wav" ] && grep -qE "is broken: .*; speaking without pitch accent" "$dir/err" ||
            fail "$name: tarvw-say ended with $status: $(cat "$dir/err")"
        ;;
    esac
done

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "every broken part was named, and nothing crashed"
