#!/bin/sh
# SPDX-License-Identifier: MIT
# The built library against the recorded ABI: any change of a function, a
# record's size or a field's offset or type fails and is named.
#   abi.sh LIBRARY RECORD
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
lib=$1 record=$2
if ! command -v abidiff >/dev/null; then
    echo "abi: abidiff is missing (Debian's abigail-tools)" >&2
    exit 1
fi
if [ ! -e "$record" ]; then
    echo "abi: no ABI record $record; scripts/update-abi makes it" >&2
    exit 1
fi
current=$(mktemp)
trap 'rm -f "$current"' EXIT
"$top/scripts/abi-dump" "$lib" >"$current"
if abidiff "$record" "$current"; then
    echo "abi: $lib matches $record"
else
    echo "abi: $lib differs from $record (above). If the change is meant, run scripts/update-abi and commit the record." >&2
    exit 1
fi
