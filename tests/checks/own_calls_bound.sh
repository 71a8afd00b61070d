#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when the library would reach one of its own exports through the
# dynamic linker, where a program's function of the same name would win.
# Most targets call through jump slots: no dynamic relocation may name an
# own export. MIPS has none; its calls go through the global GOT, which
# then may hold no own export.
#   own_calls_bound.sh READELF LIBRARY LIST...
# LISTs name the exports, one a line ('#' comments), as for the exports test.
set -eu
readelf=$1 lib=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat "$@" | sed 's/#.*//; s/[[:space:]]//g; /^$/d' | sort -u >"$tmp/exports"
if "$readelf" -h "$lib" | grep -q 'Machine:.*MIPS'; then
    where="the global GOT (readelf -A)"
    # The rows after "Global entries:" up to the next blank line; the name
    # is the last column.
    "$readelf" -A "$lib" | awk '
        /^ Global entries:/ { on = 1; next }
        on && /^[[:space:]]*$/ { on = 0 }
        on && $1 ~ /^[0-9a-f]+$/ { print $NF, "GOT" }' >"$tmp/refs"
    [ -s "$tmp/refs" ] || "$readelf" -A "$lib" | grep -q 'Primary GOT' ||
        { echo "$lib: readelf -A shows no GOT" >&2; exit 1; }
else
    where="a dynamic relocation (readelf -r)"
    # Rows: offset info type value name+addend; the name loses its version.
    "$readelf" -rW "$lib" | awk '
        $1 ~ /^[0-9a-f]+$/ && NF >= 5 { name = $5; sub(/@.*/, "", name); print name, $3 }' >"$tmp/refs"
fi
sort -u "$tmp/refs" | awk 'NR == FNR { own[$1] = 1; next } ($1 in own)' "$tmp/exports" - >"$tmp/bad"
if [ -s "$tmp/bad" ]; then
    echo "$lib reaches its own exports through $where:"
    sed 's/^/  /' "$tmp/bad"
    exit 1
fi
echo "own_calls_bound: no own export of $(wc -l <"$tmp/exports") in $where of $lib"
