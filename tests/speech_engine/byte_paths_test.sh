#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# File names are bytes: a --library and a --trace whose names are not UTF-8
# (Latin-1 "café", as an older system may have written them) are the very
# files loaded and written, both as "--opt value" and "--opt=value".
#   byte_paths_test.sh TARVW_CHECK RECORDER_LIBRARY
set -uo pipefail
check=$1 recorder=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cafe=$(printf 'caf\xe9')
mkdir "$dir/$cafe"
cp "$recorder" "$dir/$cafe/libtarvw.so"
for form in apart joined; do
    rm -f "$dir/$cafe/trace-$form.txt"
    if [ $form = apart ]; then
        args=(--library "$dir/$cafe/libtarvw.so" --trace "$dir/$cafe/trace-$form.txt")
    else
        args=("--library=$dir/$cafe/libtarvw.so" "--trace=$dir/$cafe/trace-$form.txt")
    fi
    status=0
    LC_ALL=C.UTF-8 timeout 120 "$check" --probe --listen off "${args[@]}" >"$dir/report" 2>&1 || status=$?
    grep -q "^library  *ok  *$dir/$cafe/libtarvw.so" "$dir/report" ||
        fail "$form: the library under a Latin-1 name was not loaded (status $status): $(head -3 "$dir/report")"
    grep -q "TARV_Open" "$dir/$cafe/trace-$form.txt" 2>/dev/null ||
        fail "$form: no trace written under its Latin-1 name: $(ls "$dir/$cafe" | od -c | head -2)"
done
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "paths that are not UTF-8 are the files used"
