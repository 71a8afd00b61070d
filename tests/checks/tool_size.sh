#!/bin/sh
# SPDX-License-Identifier: MIT
# The hgwlan command carries no C++ runtime: it NEEDs neither libstdc++ nor
# libgcc_s. For the router (a cross build) it NEEDs exactly libhgwlan.so.1
# and the C library, and its stripped size stays within LIMIT bytes, with
# room for the commands still to come.
#   tool_size.sh PROGRAM READELF STRIP CROSS LIMIT
set -eu
program=$1 readelf=$2 strip=$3 cross=$4 limit=$5
needed=$("$readelf" -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ' | sed 's/ $//')
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
"$strip" -o "$stripped" "$program"
size=$(stat -c %s "$stripped")
echo "hgwlan: $size bytes stripped (limit $limit); NEEDED: $needed"
for lib in $needed; do
    case $lib in
    libstdc++.so.* | libgcc_s.so.*)
        echo "hgwlan NEEDs $lib: the command must not use the C++ runtime" >&2
        exit 1
        ;;
    esac
done
if [ "$cross" = 1 ]; then
    [ "$needed" = "libhgwlan.so.1 libc.so.6" ] || {
        echo "hgwlan for the router NEEDs '$needed'; only 'libhgwlan.so.1 libc.so.6' may be" >&2
        exit 1
    }
    [ "$size" -le "$limit" ] || {
        echo "hgwlan for the router is $size bytes stripped, over $limit" >&2
        exit 1
    }
fi
