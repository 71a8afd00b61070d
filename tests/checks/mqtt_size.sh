#!/bin/sh
# SPDX-License-Identifier: MIT
# hgwlan-mqtt carries no C++ runtime, and for the router (a cross build) it
# NEEDs only libhgwlan.so.1 and the C library: libmosquitto is linked in
# from its static archive. Prints its stripped size.
#   mqtt_size.sh PROGRAM READELF STRIP CROSS
set -eu
program=$1 readelf=$2 strip=$3 cross=$4
needed=$("$readelf" -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ' | sed 's/ $//')
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
"$strip" -o "$stripped" "$program"
echo "hgwlan-mqtt: $(stat -c %s "$stripped") bytes stripped; NEEDED: $needed"
case " $needed " in
*" libstdc++.so."* | *" libgcc_s.so."*)
    echo "hgwlan-mqtt NEEDs the C++ runtime: $needed" >&2
    exit 1
    ;;
esac
if [ "$cross" = 1 ] && [ "$needed" != "libhgwlan.so.1 libc.so.6" ]; then
    echo "hgwlan-mqtt for the router NEEDs '$needed'; only 'libhgwlan.so.1 libc.so.6' may be" >&2
    exit 1
fi
