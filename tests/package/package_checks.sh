#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the package as built and unpacked by the Package.BuildsAndUnpacks
# fixture with the tools Debian and the desktops judge it by. Each check
# fails on the tool's exit status and also on any warning it prints, since
# lintian, man and desktop-file-validate report most faults with status 0.
#   package_checks.sh lintian|manual|control|desktop|appstream|reproducible BUILD_DIR ROOT
set -uo pipefail
what=$1 build=$2 root=$3

fail=0
# run PATTERN COMMAND...: runs COMMAND, shows what it says, and fails the
# check when it fails or says something matching PATTERN.
run() {
    local pattern=$1; shift
    local out status
    out=$("$@" 2>&1); status=$?
    [ -n "$out" ] && printf '%s\n' "$out"
    if [ $status -ne 0 ]; then
        echo "FAILED: $* (exit status $status)"; fail=1
    elif [ -n "$pattern" ] && grep -Eq -- "$pattern" <<<"$out"; then
        echo "FAILED: $* reports the lines above"; fail=1
    fi
}

case $what in
lintian)
    # Run as root it adds a line about privileges; that is not about the package.
    packages=("$build"/tarvw-check_*.deb "$build"/tarvw-check-dbgsym_*.ddeb)
    for package in "${packages[@]}"; do
        [ -f "$package" ] || { echo "FAILED: no $package"; exit 1; }
    done
    run '^[EW]: ' lintian --tag-display-limit 0 "${packages[@]}"
    ;;
manual)
    # As lintian reads a page; man exits 0 whatever troff warns about.
    pages=("$root"/usr/share/man/man1/*.1.gz)
    for program in "$root"/usr/bin/*; do
        page=$root/usr/share/man/man1/$(basename "$program").1.gz
        [ -f "$page" ] || { echo "FAILED: $program has no manual page $page"; fail=1; }
    done
    for page in "${pages[@]}"; do
        run '.' sh -c 'LC_ALL=C.UTF-8 MANROFFSEQ="" man --warnings -E UTF-8 -l -Tutf8 -Z "$1" >/dev/null' \
            man "$page"
        # The page's own name line, which apropos and whatis read.
        name=$(basename "$page" .1.gz)
        zcat "$page" | grep -A1 -x '\.SH NAME' | grep -q "^$name \\\\- " ||
            { echo "FAILED: $page has no NAME line for $name"; fail=1; }
    done
    # Every header the package installs is named where a developer reads.
    for header in "$root"/usr/include/*.h; do
        zcat "$root"/usr/share/man/man1/tarvw-check.1.gz | grep -qF "/usr/include/$(basename "$header")" ||
            { echo "FAILED: tarvw-check(1) does not name $header"; fail=1; }
    done
    [ -f "$root"/usr/include/tarvw.h ] || { echo "FAILED: the package has no /usr/include/tarvw.h"; fail=1; }
    ;;
reproducible)
    # A second pack of the same build gives the same bytes, and the
    # debugging files are not marked as programs.
    saved=$(mktemp -d)
    trap 'rm -rf "$saved"' EXIT
    cp "$build"/tarvw-check_*.deb "$build"/tarvw-check-dbgsym_*.ddeb "$saved"/
    (cd "$build" && cpack -G DEB >/dev/null) || { echo "FAILED: cpack"; exit 1; }
    for package in "$saved"/*; do
        cmp "$package" "$build/$(basename "$package")" ||
            { echo "FAILED: $(basename "$package") differs between two packs"; fail=1; }
    done
    executable=$(dpkg-deb -c "$build"/tarvw-check-dbgsym_*.ddeb | awk '$6 ~ /^\.\/usr\/lib\/debug\// && $1 ~ /^-.*x/')
    [ -z "$executable" ] || { printf 'FAILED: executable debugging files:\n%s\n' "$executable"; fail=1; }
    ;;
control)
    # Installed-Size against the unpacked files, counted as dpkg-gencontrol
    # counts (each file in KiB rounded up, one KiB for each link and folder),
    # and the relations: the accent dictionary only recommended, the
    # PulseAudio server only suggested.
    package=$(ls "$build"/tarvw-check_*.deb)
    unpacked=$(mktemp -d)
    trap 'rm -rf "$unpacked"' EXIT
    dpkg-deb -x "$package" "$unpacked"
    counted=$(find "$unpacked" -mindepth 1 \( -type f -printf '%s\n' -o -printf 'L\n' \) |
        awk '$1 == "L" { kib += 1; next } { kib += int(($1 + 1023) / 1024) } END { print kib }')
    declared=$(dpkg-deb -f "$package" Installed-Size)
    [ "$declared" = "$counted" ] ||
        { echo "FAILED: Installed-Size is $declared KiB; the unpacked files take $counted"; fail=1; }
    field() { dpkg-deb -f "$package" "$1" | tr ',' '\n' | sed 's/^ *//; s/ .*//'; }
    field Depends | grep -qx open-jtalk-mecab-naist-jdic && { echo "FAILED: the accent dictionary is a Depends"; fail=1; }
    field Recommends | grep -qx open-jtalk-mecab-naist-jdic || { echo "FAILED: the accent dictionary is not recommended"; fail=1; }
    field Depends | grep -qx pulseaudio && { echo "FAILED: pulseaudio is a Depends"; fail=1; }
    field Recommends | grep -qx pulseaudio && { echo "FAILED: pulseaudio is a Recommends"; fail=1; }
    field Suggests | grep -qx pulseaudio || { echo "FAILED: pulseaudio is not suggested"; fail=1; }
    ;;
desktop)
    run '(error|warning):' desktop-file-validate "$root"/usr/share/applications/tarvw-check.desktop
    ;;
appstream)
    # The whole tree: the metainfo, and the desktop entry and icon it names.
    run '' appstreamcli validate-tree --no-net "$root"
    ;;
*)
    echo "usage: $0 lintian|manual|control|desktop|appstream|reproducible BUILD_DIR ROOT" >&2; exit 2 ;;
esac
exit $fail
