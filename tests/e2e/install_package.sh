#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the .deb and unpacks it into a root of its own, as dpkg lays it out.
#   install_package.sh BUILD_DIR ROOT
set -euo pipefail
build=$1 root=$2
cd "$build"
rm -f tarvw-check_*.deb tarvw-check-dbgsym_*.ddeb
cpack -G DEB >/dev/null
rm -rf "$root"
dpkg-deb -x tarvw-check_*.deb "$root"
test -x "$root/usr/bin/tarvw-check"
test -f "$root/usr/lib/tarvw-check/libtarvw.so"
