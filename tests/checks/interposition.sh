#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the interposer (tests/c/interposer.c) against the simulated router:
# the host table written by hgwlan-table and the leases served by udhcpd,
# both from the LAN the interposer prints. Run it inside scripts/sandbox.
#   interposition.sh BUILD-DIR PROGRAM [EMULATOR...]
# EMULATOR starts each of our programs (qemu-mips for the router's build).
set -eu
build=$1 program=$2
shift 2
[ -e /var/.hgwlan-sandbox ] || { echo "interposition: not inside the test sandbox" >&2; exit 2; }

conf=/var/tmp/interposer-lan.conf
"$@" "$program" --lan-config >"$conf"
"$@" "$build/sim/hgwlan-table" "$conf"
"$@" "$build/sim/udhcpd" --background --config "$conf"
trap 'kill "$(cat /var/run/udhcpd.pid)" 2>/dev/null || true' EXIT
"$@" "$program"
