#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two builds of the same source, in two folders of different names and at
# two different times, give the same packages byte for byte: the debugging
# data holds no build path and the program no file time. The first build is
# the one the packages under test came from (BUILD_DIR, packed by the
# package fixture); this builds the second, later, in a folder of another
# name and length.
#   reproducible_build_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$(realpath "$1")
first=$(realpath "$2")
work=$(mktemp -d /tmp/tarvw-reproducible-XXXXXX)
trap 'rm -rf "$work"' EXIT
targets=(tarvw-check tarvw-probe tarvw_espeak tarvw_espeak_core tarvw-say packaging_files packaging_say_page packaging_icons)

# A copy of the source, without the first build and the history, built
# with the release preset and packed. The first build's packages are from
# some time before; a build that stamped the time would differ.
second=$work/the-second-build-folder
mkdir "$second"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$second" -xf -
(
    cd "$second" &&
        cmake --preset release -DBUILD_TESTING=OFF >/dev/null &&
        cmake --build --preset release --target "${targets[@]}" >/dev/null &&
        cd build/release && cpack -G DEB >/dev/null
) || { echo "FAILED: the build in $second"; exit 1; }

failures=0
packages=("$first"/tarvw-*_*.*deb)
[ "${#packages[@]}" -eq 4 ] || { echo "FAILED: expected four packages, got: ${packages[*]##*/}"; exit 1; }
for package in "${packages[@]}"; do
    other=$second/build/release/$(basename "$package")
    if ! cmp -s "$package" "$other"; then
        echo "FAILED: $(basename "$package") differs between the two builds"
        if command -v diffoscope >/dev/null; then
            diffoscope --max-report-size 20000 "$package" "$other" | head -60
        fi
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || exit 1
echo "two builds in two folders at two times gave the same packages"
