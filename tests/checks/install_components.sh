#!/bin/sh
# SPDX-License-Identifier: MIT
# The install components, each into a staging prefix of its own: runtime
# holds only the library file and its SONAME link; dev the header, the
# namelink, the pkg-config file and the CMake package; tools the command,
# its manual page, its completion and the RPC daemon's plugin; mqtt (when
# built) hgwlan-mqtt and its manual page. Nothing is installed outside them,
# and no simulator is ever installed.
#   install_components.sh BUILD-DIR
set -eu
build=$(realpath "$1")   # absolute: the plugin check links to the command from elsewhere
work=$build/install-components
rm -rf "$work"

bad() {
    echo "install components: $*" >&2
    exit 1
}
# Every installed path that is not a directory, relative to the prefix.
listing() {
    (cd "$1" 2>/dev/null && find . ! -type d | sed 's|^\./||' | sort) || true
}
names() {
    listing "$1" | sed 's|.*/||' | sort | tr '\n' ' ' | sed 's/ $//'
}

for c in runtime dev tools mqtt Unspecified; do
    cmake --install "$build" --prefix "$work/$c" --component "$c" >/dev/null
done
cmake --install "$build" --prefix "$work/all" >/dev/null
cmake --install "$build" --prefix "$work/runtime-stripped" --strip --component runtime >/dev/null

[ "$(names "$work/runtime")" = "libhgwlan.so.1 libhgwlan.so.1.0.0" ] ||
    bad "runtime holds: $(listing "$work/runtime")"
soname=$(find "$work/runtime" -name libhgwlan.so.1)
[ -L "$soname" ] && [ "$(readlink "$soname")" = libhgwlan.so.1.0.0 ] ||
    bad "libhgwlan.so.1 is not a link to libhgwlan.so.1.0.0"

for want in hgwlan.h libhgwlan.so hgwlan.pc hgwlanConfig.cmake hgwlanConfigVersion.cmake \
    hgwlanTargets.cmake; do
    [ -n "$(find "$work/dev" -name "$want")" ] || bad "dev lacks $want: $(listing "$work/dev")"
done
[ -L "$(find "$work/dev" -name libhgwlan.so)" ] || bad "dev's libhgwlan.so is not a namelink"
[ -z "$(find "$work/dev" -name 'libhgwlan.so.*')" ] || bad "dev holds the runtime's files"

[ "$(listing "$work/tools")" = "bin/hgwlan
libexec/rpcd/hgwlan
share/bash-completion/completions/hgwlan
share/man/man1/hgwlan.1" ] || bad "tools holds: $(listing "$work/tools")"
# The RPC daemon's plugin runs the command found on PATH, with its operands.
plugin=$work/tools/libexec/rpcd/hgwlan
[ -x "$plugin" ] || bad "the RPC daemon's plugin $plugin is not executable"
# (A cross-built command cannot run here without its emulator.)
if "$build/tools/hgwlan" --version >/dev/null 2>&1; then
    mkdir -p "$work/path"
    ln -sf "$build/tools/hgwlan" "$work/path/hgwlan"
    [ "$(PATH="$work/path:$PATH" "$plugin" list)" = "$("$build/tools/hgwlan" rpcd list)" ] ||
        bad "the RPC daemon's plugin does not list what 'hgwlan rpcd list' does"
fi

# The router-sized tools component never carries the MQTT publisher.
mqtt=$(listing "$work/mqtt")
[ -z "$mqtt" ] || [ "$mqtt" = "bin/hgwlan-mqtt
share/man/man1/hgwlan-mqtt.1" ] || bad "mqtt holds: $mqtt"

[ -z "$(listing "$work/Unspecified")" ] ||
    bad "installed outside the components: $(listing "$work/Unspecified")"
union=$( (listing "$work/runtime"; listing "$work/dev"; listing "$work/tools"; listing "$work/mqtt") | sort)
[ "$(listing "$work/all")" = "$union" ] || bad "a full install differs from its components"
for sim in udhcpd hgwlan-table; do
    [ -z "$(find "$work/all" -name "$sim")" ] || bad "the simulator $sim is installed"
done
[ "$(cd "$work/all" && find libexec ! -type d)" = libexec/rpcd/hgwlan ] ||
    bad "libexec holds more than the RPC daemon's plugin"

echo "install components: runtime $(names "$work/runtime"); $(stat -c %s "$(find "$work/runtime-stripped" -name libhgwlan.so.1.0.0)") bytes stripped"
