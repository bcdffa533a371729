#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bundled voice's melody and devoicing, as the README gives them: five
# sentences of two clauses or more for the jumps and the declination, three
# ending in です or ます for the voiced share of their last 120 ms; both
# characters.
#   bench/espeak_melody.sh TARVW_SAY PITCH_CONTOUR
set -euo pipefail
say=$1 contour=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
melody=(
    "明日は朝から雨が降るそうです。"
    "駅の近くに新しい図書館ができました。"
    "昨日、友達と一緒に映画を見に行きました。"
    "この道をまっすぐ行くと、右側に大きな公園があります。"
    "私は毎朝、公園を散歩します。"
)
polite=("学生です。" "毎朝走ります。" "これは私の本です。")
for chr in 0 1; do
    i=0
    for s in "${melody[@]}"; do
        i=$((i + 1))
        "$say" --character "$chr" --wav "$dir/melody-$chr-$i.wav" "$s"
    done
    i=0
    for s in "${polite[@]}"; do
        i=$((i + 1))
        "$say" --character "$chr" --wav "$dir/polite-$chr-$i.wav" "$s"
    done
    echo "character $chr, melody:"
    "$contour" --summary "$dir"/melody-"$chr"-*.wav | tail -1
    echo "character $chr, です and ます:"
    "$contour" --summary "$dir"/polite-"$chr"-*.wav | tail -1
done
