#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the .debs and unpacks both into one root of its own, as dpkg lays
# them out when tarvw-check is installed with the tarvw-probe it depends on.
#   install_package.sh BUILD_DIR ROOT
set -euo pipefail
build=$1 root=$2
cd "$build"
rm -f tarvw-check_*.deb tarvw-check-dbgsym_*.ddeb tarvw-probe_*.deb tarvw-probe-dbgsym_*.ddeb
cpack -G DEB >/dev/null
rm -rf "$root"
dpkg-deb -x tarvw-check_*.deb "$root"
dpkg-deb -x tarvw-probe_*.deb "$root"
# espeak-ng's data, which tarvw-check depends on, where dpkg would have put
# it in the same root: the bundled voices' relative links lead there.
# (awk reads the whole list: grep -m1 would stop reading, and dpkg, still
# writing, would die of SIGPIPE and fail the pipeline.)
data=$(dpkg -L espeak-ng-data | awk '/\/espeak-ng-data$/ && !found { print; found = 1 }')
mkdir -p "$root$(dirname "$data")"
ln -s "$data" "$root$data"
test -x "$root/usr/bin/tarvw-check"
test -x "$root/usr/bin/tarvw-probe"
test -f "$root/usr/lib/tarvw-check/libtarvw.so"
