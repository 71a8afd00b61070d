#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a staging prefix and builds a small C consumer
# against it both ways a firmware build would (the CMake package and
# pkg-config), then runs each in the sandbox.
#   packaging.sh BUILD-DIR C-COMPILER C-FLAGS [TOOLCHAIN-FILE EMULATOR...]
# C-FLAGS are the build's own (target, sanitizers), for the consumer too.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$1 cc=$2 cflags=$3
toolchain=${4:-}
[ $# -ge 4 ] && shift 4 || shift $#
work=$build/packaging
stage=$work/stage
rm -rf "$work"
mkdir -p "$work/by-pkg-config"

cmake --install "$build" --prefix "$stage" >/dev/null
pcdir=$(dirname "$(find "$stage" -name hgwlan.pc)")
libdir=$(dirname "$pcdir")

echo "packaging: CMake package"
if [ -n "$toolchain" ]; then
    # Cross: the toolchain searches its sysroot and the given prefix only.
    cmake -S "$top/tests/packaging" -B "$work/by-cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DHGWLAN_TARGET_PREFIX="$stage" -DCMAKE_C_FLAGS="-Werror $cflags" >/dev/null
else
    cmake -S "$top/tests/packaging" -B "$work/by-cmake" -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_C_FLAGS="-Werror $cflags" >/dev/null
fi
cmake --build "$work/by-cmake" >/dev/null

echo "packaging: pkg-config"
if [ -n "$toolchain" ]; then
    # Only the staged files: the host's own .pc files describe host libraries.
    flags=$(PKG_CONFIG_LIBDIR="$pcdir" pkg-config --cflags --libs hgwlan)
else
    flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs hgwlan)
fi
# shellcheck disable=SC2086
"$cc" $cflags -std=c99 -Wall -Werror "$top/tests/packaging/consumer.c" $flags \
    -Wl,-rpath,"$libdir" -o "$work/by-pkg-config/consumer"

printf '4321\n' >"$work/pid"
for way in by-cmake by-pkg-config; do
    printf 'packaging: %s: ' "$way"
    "$top/scripts/sandbox" "$@" "$work/$way/consumer" "$work/pid"
done
