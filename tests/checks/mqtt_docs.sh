#!/bin/sh
# SPDX-License-Identifier: MIT
# hgwlan-mqtt's help and its manual page name the same options, and the
# README names the program.
#   mqtt_docs.sh SOURCE-DIR PROGRAM [EMULATOR...]
set -eu
src=$1
shift
help=$("$@" --help)
from_help=$(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u)
# The page's options: the tag line of each .TP entry.
from_page=$(awk 'prev == ".TP" && /^\.(B|BI|BR) / { print } { prev = $0 }' "$src/tools/hgwlan-mqtt.1" |
    sed 's/\\-/-/g' | grep -o -- '--[a-z][a-z-]*' | sort -u)
# --password is named in the help only to say it is refused.
from_help=$(printf '%s\n' "$from_help" | grep -vx -- '--password' || true)
from_page=$(printf '%s\n' "$from_page" | grep -vx -- '--password' || true)
if [ "$from_help" != "$from_page" ]; then
    echo "hgwlan-mqtt: the help and the manual page differ in their options:" >&2
    printf '%s\n' "$from_help" >"${TMPDIR:-/tmp}/mqtt-docs-help.$$"
    printf '%s\n' "$from_page" | diff "${TMPDIR:-/tmp}/mqtt-docs-help.$$" - >&2 || true
    rm -f "${TMPDIR:-/tmp}/mqtt-docs-help.$$"
    exit 1
fi
grep -q 'hgwlan-mqtt' "$src/README.md" || { echo "README.md does not name hgwlan-mqtt" >&2; exit 1; }
echo "hgwlan-mqtt: $(printf '%s\n' "$from_help" | wc -l) options in its help and its manual page"
