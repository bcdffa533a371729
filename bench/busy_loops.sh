#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Eight busy loops, as a make -j8 keeps a machine busy: the load every
# figure is also measured under. Sourced by the benchmarks for
# busy_loops_start and busy_loops_stop; run, it runs its arguments beside
# the loops and ends them after:
#   bench/busy_loops.sh COMMAND [ARGUMENT...]
busy_loops=()
busy_loops_start() {
    for _ in $(seq 8); do (while :; do :; done) & busy_loops+=($!); done
}
busy_loops_stop() {
    for pid in "${busy_loops[@]}"; do kill "$pid" 2>/dev/null || true; done
    busy_loops=()
}
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    [ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENT...]" >&2; exit 2; }
    trap busy_loops_stop EXIT
    busy_loops_start
    sleep 1
    "$@"
fi
