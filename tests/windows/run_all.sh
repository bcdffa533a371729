#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows side of CI: builds tarvw-check for 32- and 64-bit Windows
# (warnings as errors), checks both builds' export and import tables, runs the
# 64-bit tests under wine64 (the program itself on Xvfb), and makes the zip
# of each. 32-bit programs cannot run here: the 32-bit build is only built
# and read.
#   tests/windows/run_all.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS
scripts/install-deps test

# A Wine folder of this run's own, gone afterwards.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tarvw-check-wine.XXXXXX")
export WINEPREFIX
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"' EXIT

for arch in i686 x86_64; do
    cmake --preset "mingw-$arch" >/dev/null
    cmake --build --preset "mingw-$arch"
    # One at a time: the two long tests each drive Wine on an X server, and
    # side by side they starve each other's windows past their waits.
    ctest --preset "mingw-$arch"

    build=build/mingw-$arch
    (cd "$build" && cpack -G ZIP >/dev/null)
    system=$([ "$arch" = i686 ] && echo win32 || echo win64)
    zip=$(ls "$build"/tarvw-check-*-"$system".zip)
    # What each zip holds is checked by ctest (Windows.ZipsHoldWhatTheyMust).
    echo "made $zip and $(ls "$build"/tarvw-check-*-source.zip)"
done
echo "Windows builds, tests and zips: $((SECONDS - started)) s"
