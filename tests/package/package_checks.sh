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
    packages=()
    for name in tarvw-check tarvw-probe; do
        for package in "$build"/${name}_*.deb "$build"/${name}-dbgsym_*.ddeb; do
            [ -f "$package" ] || { echo "FAILED: no $package"; exit 1; }
            packages+=("$package")
        done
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
    # Every file the probe's package installs for a developer or a CI job
    # is named where they read: the header and the report's schema.
    # Read whole first: grep -q would leave the pipe early, and under
    # pipefail zcat's SIGPIPE would read as the name missing.
    page=$(zcat "$root"/usr/share/man/man1/tarvw-probe.1.gz | sed 's/\\-/-/g')
    for file in "$root"/usr/include/*.h "$root"/usr/share/tarvw-probe/*; do
        grep -qF "${file#"$root"}" <<<"$page" ||
            { echo "FAILED: tarvw-probe(1) does not name ${file#"$root"}"; fail=1; }
    done
    for file in /usr/include/tarvw.h /usr/share/tarvw-probe/report.schema.json; do
        [ -f "$root$file" ] || { echo "FAILED: the packages have no $file"; fail=1; }
    done
    ;;
reproducible)
    # A second pack of the same build gives the same bytes, and the
    # debugging files are not marked as programs.
    saved=$(mktemp -d)
    trap 'rm -rf "$saved"' EXIT
    cp "$build"/tarvw-*_*.deb "$build"/tarvw-*-dbgsym_*.ddeb "$saved"/
    (cd "$build" && cpack -G DEB >/dev/null) || { echo "FAILED: cpack"; exit 1; }
    for package in "$saved"/*; do
        cmp "$package" "$build/$(basename "$package")" ||
            { echo "FAILED: $(basename "$package") differs between two packs"; fail=1; }
    done
    for debug in "$build"/tarvw-*-dbgsym_*.ddeb; do
        executable=$(dpkg-deb -c "$debug" | awk '$6 ~ /^\.\/usr\/lib\/debug\// && $1 ~ /^-.*x/')
        [ -z "$executable" ] || { printf 'FAILED: executable debugging files in %s:\n%s\n' "$debug" "$executable"; fail=1; }
    done
    ;;
control)
    # Installed-Size against the unpacked files, counted as dpkg-gencontrol
    # counts (each file in KiB rounded up, a file with several hard links
    # once, one KiB for each link and folder), and the relations: the window
    # depends on this very tarvw-probe, which holds no Qt and no fonts; the
    # accent dictionary only recommended, the PulseAudio server only
    # suggested.
    unpacked=$(mktemp -d)
    trap 'rm -rf "$unpacked"' EXIT
    for package in "$build"/tarvw-check_*.deb "$build"/tarvw-probe_*.deb; do
        rm -rf "$unpacked/tree"
        dpkg-deb -x "$package" "$unpacked/tree"
        counted=$(find "$unpacked/tree" -mindepth 1 \( -type f -printf '%i %s\n' -o -printf 'L\n' \) |
            awk '$1 == "L" { kib += 1; next } !seen[$1]++ { kib += int(($2 + 1023) / 1024) } END { print kib }')
        declared=$(dpkg-deb -f "$package" Installed-Size)
        [ "$declared" = "$counted" ] ||
            { echo "FAILED: $(basename "$package"): Installed-Size is $declared KiB; the unpacked files take $counted"; fail=1; }
    done
    check=$(ls "$build"/tarvw-check_*.deb) probe=$(ls "$build"/tarvw-probe_*.deb)
    field() { dpkg-deb -f "$1" "$2" | tr ',' '\n' | sed 's/^ *//; s/ .*//'; }
    version=$(dpkg-deb -f "$check" Version)
    dpkg-deb -f "$check" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxF "tarvw-probe (= $version)" ||
        { echo "FAILED: tarvw-check does not depend on tarvw-probe (= $version): $(dpkg-deb -f "$check" Depends)"; fail=1; }
    [ "$(dpkg-deb -f "$probe" Version)" = "$version" ] || { echo "FAILED: the two packages' versions differ"; fail=1; }
    for relation in Depends Recommends; do
        held=$(field "$probe" $relation | grep -Ei 'qt|font|libx11|libxcb|libgl' || true)
        [ -z "$held" ] || { echo "FAILED: tarvw-probe's $relation holds $held"; fail=1; }
    done
    field "$check" Depends | grep -qx open-jtalk-mecab-naist-jdic && { echo "FAILED: the accent dictionary is a Depends"; fail=1; }
    field "$check" Recommends | grep -qx open-jtalk-mecab-naist-jdic || { echo "FAILED: the accent dictionary is not recommended"; fail=1; }
    for package in "$check" "$probe"; do
        field "$package" Depends | grep -qx pulseaudio && { echo "FAILED: $(basename "$package"): pulseaudio is a Depends"; fail=1; }
        field "$package" Recommends | grep -qx pulseaudio && { echo "FAILED: $(basename "$package"): pulseaudio is a Recommends"; fail=1; }
    done
    field "$probe" Recommends | grep -qx pulseaudio-utils || { echo "FAILED: tarvw-probe does not recommend pulseaudio-utils"; fail=1; }
    field "$probe" Suggests | grep -qx pulseaudio || { echo "FAILED: tarvw-probe does not suggest pulseaudio"; fail=1; }
    # Each file in one package only: dpkg would refuse the second.
    both=$(comm -12 <(dpkg-deb -c "$check" | awk '$1 !~ /^d/ { print $6 }' | sort) \
        <(dpkg-deb -c "$probe" | awk '$1 !~ /^d/ { print $6 }' | sort))
    [ -z "$both" ] || { printf 'FAILED: in both packages:\n%s\n' "$both"; fail=1; }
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
