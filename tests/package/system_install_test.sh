#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the built .debs (tarvw-check and the tarvw-probe it depends on)
# on this very system with apt-get, uses the installed programs as a user
# would, then removes them, installs them again and purges them, each time
# checking that none of their files is left. It changes
# the system, so it runs only on a throwaway machine (CI=true) or when asked
# to (TARVW_TEST_SYSTEM_INSTALL=1); otherwise it reports itself skipped
# (status 77).
#   system_install_test.sh BUILD_DIR
set -euo pipefail
build=$1
if [ "${CI:-}" != true ] && [ "${TARVW_TEST_SYSTEM_INSTALL:-}" != 1 ]; then
    echo "skipped: installs a package system-wide; set TARVW_TEST_SYSTEM_INSTALL=1 (or CI=true) to run it"
    exit 77
fi

packages=(tarvw-check tarvw-probe)
debs=()
for package in "${packages[@]}"; do
    found=("$build"/${package}_*.deb)
    [ -f "${found[0]}" ] || { echo "FAILED: no ${package}_*.deb in $build"; exit 1; }
    debs+=("$(realpath "${found[0]}")")
done
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -qq)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'installed$'; }
known() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -qv 'not-installed'; }

for package in "${packages[@]}"; do
    if known "$package"; then
        echo "FAILED: $package is already on this system; this test will not replace or purge it"
        exit 1
    fi
done

dir=$(mktemp -d)
xvfb="" app=""
cleanup() {
    [ -n "$app" ] && kill -KILL "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    # Whatever happened, the package does not stay behind.
    for package in "${packages[@]}"; do
        known "$package" && { "${apt[@]}" purge "$package" >/dev/null || true; }
    done
    rm -rf "$dir"
}
trap cleanup EXIT

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local limit=$1 what=$2; shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || { echo "FAILED: timed out waiting for $what"; exit 1; }
        sleep 0.05
    done
}

echo "installing ${debs[*]}"
"${apt[@]}" install "${debs[@]}" >/dev/null
for package in "${packages[@]}"; do
    installed "$package" || { echo "FAILED: $package is not installed after apt-get install"; exit 1; }
done
dpkg-query -L "${packages[@]}" >"$dir/files"

# Without a display: --version must not need one.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/tarvw-check --version 2>&1) ||
    { echo "FAILED: tarvw-check --version without a display: $version"; exit 1; }
echo "tarvw-check --version: $version"
expected=$(dpkg-query -W -f='${Version}' tarvw-check)
grep -qF "$expected" <<<"$version" || { echo "FAILED: --version does not say $expected"; exit 1; }
for program in tarvw-check tarvw-probe; do
    [ "$(man -w $program)" = /usr/share/man/man1/$program.1.gz ] ||
        { echo "FAILED: man does not find $program's page"; exit 1; }
done

# The probe, as a library's CI runs it, finds the bundled library as the
# window does, and so does tarvw-check --probe.
for probe in "/usr/bin/tarvw-probe" "/usr/bin/tarvw-check --probe"; do
    report=$(cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY $probe --listen off --only open 2>&1) ||
        { echo "FAILED: $probe --listen off --only open:"; printf '%s\n' "$report"; exit 1; }
    grep -Eq '^library +ok +/usr/lib/tarvw-check/libtarvw.so' <<<"$report" ||
        { echo "FAILED: $probe did not probe the bundled library:"; printf '%s\n' "$report"; exit 1; }
    echo "$probe: $(tail -n 1 <<<"$report")"
done

# The installed program on an X server, speaking into a WAV folder.
exec 3>"$dir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
wait_for 20 "Xvfb" grep -q '[0-9]' "$dir/display"
export DISPLAY=":$(tr -dc 0-9 <"$dir/display")" XDG_RUNTIME_DIR=$dir
unset WAYLAND_DISPLAY QT_QPA_PLATFORM LD_LIBRARY_PATH
mkdir "$dir/wav"
(cd "$dir" && exec env TARVW_WAV_DIR="$dir/wav" /usr/bin/tarvw-check 2>"$dir/stderr") &
app=$!
# awk reads every line: head would stop reading, and a second window's
# line would end xdotool by SIGPIPE and fail the pipeline under pipefail.
window=$(timeout 30 xdotool search --sync --onlyvisible --name TARVW | awk 'NR == 1') ||
    { echo "FAILED: no window; the program said:"; cat "$dir/stderr"; exit 1; }
grep -qx 'tarvw-check: using /usr/lib/tarvw-check/libtarvw.so' "$dir/stderr" ||
    { echo "FAILED: not the bundled library; the program said:"; cat "$dir/stderr"; exit 1; }

# テスト, at the middle of the button inside the window.
xdotool mousemove --sync --window "$window" 336 196 click 1
wav=$dir/wav/0001-c0.wav
spoken() { [ -f "$wav" ] && awk '$1 > 0.3 { found = 1 } END { exit !found }' <(soxi -D "$wav" 2>/dev/null); }
wait_for 30 "$wav with speech in it" spoken
echo "spoke $(soxi -D "$wav") s into $wav"

kill -TERM "$app"
status=0
wait "$app" || status=$?
app=""
[ $status -eq 0 ] || { echo "FAILED: closing on SIGTERM ended with status $status"; cat "$dir/stderr"; exit 1; }

# Nothing of the package may be left: dpkg forgets it, its files and links
# are gone, and so is each of its folders unless another package owns it or
# something else still lives in it; its own folders must go in any case.
check_gone() {
    local how=$1 path left=0 package
    for package in "${packages[@]}"; do
        if known "$package"; then
            echo "FAILED: after $how dpkg still has $package as: $(dpkg-query -W -f='${Status}' "$package")"
            exit 1
        fi
    done
    while IFS= read -r path; do
        if [ -L "$path" ] || [ -f "$path" ]; then
            echo "left behind: $path"; left=1
        elif [ -d "$path" ]; then
            case $path in
            *tarvw*) echo "left behind: folder $path"; left=1 ;;
            *) dpkg-query -S "$path" >/dev/null 2>&1 || [ -n "$(ls -A "$path")" ] ||
                   { echo "left behind: empty folder $path"; left=1; } ;;
            esac
        fi
    done <"$dir/files"
    [ $left -eq 0 ] || { echo "FAILED: files of ${packages[*]} are left after $how"; exit 1; }
    echo "$how: nothing left of $(wc -l <"$dir/files") paths"
}

# With no conffiles and no maintainer scripts, remove already takes it all,
# with no "rc" record left; purge, after installing again, as well.
"${apt[@]}" remove "${packages[@]}" >/dev/null
check_gone "apt-get remove"
"${apt[@]}" install "${debs[@]}" >/dev/null
"${apt[@]}" purge "${packages[@]}" >/dev/null
check_gone "apt-get purge"
