#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two builds of the same source, in two folders of different names and at
# two different times, give the same packages byte for byte: the debugging
# data holds no build path and the program no file time.
#   reproducible_build_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(realpath "$1")
work=$(mktemp -d /tmp/tarvw-reproducible-XXXXXX)
trap 'rm -rf "$work"' EXIT
targets=(tarvw-check tarvw-probe tarvw_espeak tarvw_espeak_core tarvw-say packaging_files packaging_say_page packaging_icons)

# One snapshot of the source for both builds, taken before either starts:
# the source may change while the first one builds.
mkdir "$work/source"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/source" -xf -

# build FOLDER: a copy of the snapshot there, built with the release
# preset, packed.
build() {
    local folder=$1
    mkdir -p "$folder"
    cp -a "$work/source/." "$folder/"
    (
        cd "$folder" &&
            cmake --preset release -DBUILD_TESTING=OFF >/dev/null &&
            cmake --build --preset release --target "${targets[@]}" >/dev/null &&
            cd build/release && cpack -G DEB >/dev/null
    ) || { echo "FAILED: the build in $folder"; exit 1; }
}

build "$work/first"
# Another name, of another length, and a later time.
sleep 2
build "$work/the-second-build-folder"

failures=0
packages=("$work"/first/build/release/tarvw-*_*.*deb)
[ "${#packages[@]}" -eq 4 ] || { echo "FAILED: expected four packages, got: ${packages[*]##*/}"; exit 1; }
for package in "${packages[@]}"; do
    other=$work/the-second-build-folder/build/release/$(basename "$package")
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
