#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks what a built libhgwlan exports against the committed lists: exactly
# the listed symbols (a version node's own name aside), each of them named by
# the version script, and no libstdc++ among the needed libraries.
#   check_exports.sh NM READELF LIBRARY VERSION-SCRIPT LIST...
set -eu
nm=$1 readelf=$2 lib=$3 map=$4
shift 4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat "$@" | sed 's/#.*//; s/[[:space:]]//g; /^$/d' | sort -u >"$tmp/expected"
"$nm" -D --defined-only "$lib" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort -u >"$tmp/actual"
# The names (and cJSON_* style patterns) of the version script's global part.
sed -n '/global:/,/local:/p' "$map" | sed 's/global://; s/local:.*//; s/[;[:space:]]//g; /^$/d' >"$tmp/map"

status=0
if ! cmp -s "$tmp/expected" "$tmp/actual"; then
    echo "exports of $lib differ from the lists ('-' listed but not exported, '+' exported but not listed):"
    diff "$tmp/expected" "$tmp/actual" | sed -n 's/^< /-/p; s/^> /+/p'
    status=1
fi
while read -r name; do
    matched=no
    while read -r pattern; do
        # shellcheck disable=SC2254
        case $name in $pattern) matched=yes; break ;; esac
    done <"$tmp/map"
    if [ $matched = no ]; then
        echo "listed but not in the version script $map: $name"
        status=1
    fi
done <"$tmp/expected"
if "$readelf" -d "$lib" | grep -q 'NEEDED.*libstdc++'; then
    echo "$lib needs libstdc++"
    status=1
fi
[ $status = 0 ] && echo "exports: $(wc -l <"$tmp/actual") symbols, as listed"
exit $status
