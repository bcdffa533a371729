#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads Windows programs' and DLLs' tables with objdump.
#   pe_check.sh OBJDUMP exports DLL...  every export has a plain name (no
#                                       "@", as __stdcall decoration has) and
#                                       the entry points are there
#   pe_check.sh OBJDUMP imports FILE... nothing is imported from a DLL that
#                                       Windows does not ship
#   pe_check.sh OBJDUMP names DLL NAME... the DLL exports these names and no
#                                       others
set -euo pipefail
objdump=$1 what=$2
shift 2

# DLLs every Windows has, as the program and our libraries may use them.
system_dlls=" kernel32.dll user32.dll gdi32.dll comctl32.dll shell32.dll msvcrt.dll advapi32.dll ole32.dll winmm.dll "

exported_names() {
    "$objdump" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\t\[ *[0-9]*\] //p'
}

if [ "$what" = names ]; then
    file=$1
    shift
    got=$(exported_names "$file" | sort)
    want=$(printf '%s\n' "$@" | sort)
    if [ "$got" != "$want" ]; then
        echo "$file: exports other names than these:" >&2
        diff <(echo "$want") <(echo "$got") >&2 || true
        exit 1
    fi
    echo "$file: exports $(tr '\n' ' ' <<<"$got")"
    exit 0
fi

status=0
for file in "$@"; do
    table=$("$objdump" -p "$file")
    case $what in
    exports)
        names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" | sed -n 's/^\t\[ *[0-9]*\] //p')
        if [ -z "$names" ]; then
            echo "$file: exports nothing" >&2; status=1; continue
        fi
        if grep -q '@' <<<"$names"; then
            echo "$file: decorated export names:" >&2
            grep '@' <<<"$names" >&2
            status=1
        fi
        for entry in TARV_Open TARV_Close; do
            grep -qx "$entry" <<<"$names" || { echo "$file: does not export $entry" >&2; status=1; }
        done
        echo "$file: exports $(tr '\n' ' ' <<<"$names")"
        ;;
    imports)
        dlls=$(sed -n 's/^\tDLL Name: //p' <<<"$table")
        for dll in $dlls; do
            lower=${dll,,}
            [[ $system_dlls == *" $lower "* ]] || { echo "$file: imports $dll, which Windows does not ship" >&2; status=1; }
        done
        echo "$file: imports $(tr '\n' ' ' <<<"$dlls")"
        ;;
    *)
        echo "usage: $0 OBJDUMP exports|imports FILE... | names DLL NAME..." >&2; exit 2 ;;
    esac
done
exit $status
