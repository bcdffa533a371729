#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the pitch of one sentence said by tarvw-say without and with the
# pitch accent, as the README shows it, beside the accent as the library
# said it before (a stored track, accent_contour_before.txt), and checks
# that the accent moved it.
#   accent_contour_plot.sh TARVW_SAY PITCH_CONTOUR OUT.png
set -euo pipefail
say=$1 contour=$2 png=$3
before=$(dirname "$0")/accent_contour_before.txt
sentence='雨が降ったので、傘を持って駅まで歩きました。'
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$say" --no-accent --wav "$dir/flat.wav" "$sentence"
"$say" --wav "$dir/accent.wav" "$sentence"
"$contour" "$dir/flat.wav" >"$dir/flat.txt"
"$contour" "$dir/accent.wav" >"$dir/accent.txt"
accents=$("$say" --reading --accent "$sentence")

gnuplot <<PLOT
set terminal pngcairo size 1100,460 font "IPAGothic,11"
set output "$png.part"
set title "$sentence\n$accents"
set xlabel "seconds"
set ylabel "pitch (Hz, log scale)"
set logscale y
set yrange [70:200]
set ytics (70, 80, 90, 100, 120, 140, 160, 180, 200)
set grid ytics
set key top right
plot "$dir/flat.txt" using 1:2 with lines lw 2 lc rgb "#888888" title "without the accent", \
     "$before" using 1:2 with lines lw 2 lc rgb "#2e86c1" title "accent before: each mora level, steps between", \
     "$dir/accent.txt" using 1:2 with lines lw 2 lc rgb "#c0392b" title "accent now: gliding from each step into the mora"
PLOT
mv "$png.part" "$png"

# The flat voice stays within about a semitone and a half; the accented one
# moves over four or more (10th to 90th percentile of the voiced frames).
span() { awk 'NF == 2 { print $2 }' "$1" | sort -n | awk '{ v[NR] = $1 } END { lo = v[int(NR * 0.1) + 1]; hi = v[int(NR * 0.9)]; printf "%.1f\n", 12 * log(hi / lo) / log(2) }'; }
flat=$(span "$dir/flat.txt") accent=$(span "$dir/accent.txt")
echo "pitch span, 10th to 90th percentile: flat $flat semitones, with accent $accent; plot in $png"
awk -v f="$flat" -v a="$accent" 'BEGIN { exit !(f < 2 && a >= 4) }' || { echo "FAIL: expected flat < 2 and accent >= 4 semitones"; exit 1; }
