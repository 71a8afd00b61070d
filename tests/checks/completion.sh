#!/bin/bash
# SPDX-License-Identifier: MIT
# The bash completion run in bash itself, in the sandbox, against agents
# and leases that come from the network: no name is ever expanded by the
# shell ($(...) in an agent's name creates no file), each candidate is
# quoted with printf %q, a name with a space completes whole, one with a
# control character is not offered, nothing twice; "lease" offers the
# leases' MACs.
#   completion.sh SOURCE-DIR PROGRAM UDHCPD [EMULATOR...]
set -u
top=$1 program=$2 udhcpd=$3
shift 3
emulator=("$@")
dir=/var/tmp/map_agent_sta_info
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"; kill "$server" 2>/dev/null' EXIT
cd "$work" || exit 1

# The command the completion runs, through the emulator when cross-built.
hgwlan() { "${emulator[@]}" "$program" "$@"; }

mkdir -p "$dir"
for name in '$(touch${IFS}pwned)' '`touch pwned2`' 'office ap' "bad$(printf '\033')name" 'ap-1' \
    'ap-2' '*'; do
    printf '{}\n' >"$dir/$name.info"
done
# Two leases of one MAC, one of another; the simulated server writes them.
cat >"$work/lan.conf" <<'LAN'
lease mac=02:00:00:00:00:01 ip=192.168.1.10 expires=3600 name=one
lease mac=02:00:00:00:00:01 ip=192.168.1.11 expires=3600 name=again
lease mac=02:00:00:00:00:02 ip=192.168.1.12 expires=3600 name=$(touch${IFS}pwned3)
LAN

# Completes the words (the last one being completed) in a fresh bash with
# the completion sourced; prints COMPREPLY, one word a line.
complete_words() {
    bash -c '
        hgwlan() { '"$(declare -p emulator);"' "${emulator[@]}" "$0" "$@"; }
        source "$1"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _hgwlan
        printf "%s\n" "${COMPREPLY[@]}"' "$program" "$top/tools/hgwlan.bash-completion" "$@"
}

expect() {
    local what=$1 want=$2 got
    shift 2
    got=$(complete_words "$@" | sort)
    want=$(printf '%s' "$want" | sort)
    if [ "$got" != "$want" ]; then
        printf 'completion: %s\n  want: %s\n  got:  %s\n' "$what" "$want" "$got" >&2
        status=1
    fi
}

expect "every agent, quoted, once" \
"$(printf '%s\n' '\$\(touch\$\{IFS\}pwned\)' '\`touch\ pwned2\`' 'office\ ap' ap-1 ap-2 '\*')" \
    hgwlan agent ''
expect "a prefix" "$(printf '%s\n' ap-1 ap-2)" hgwlan agent ap
expect "a name with a space, whole" 'office\ ap' hgwlan agent off
expect "a prefix as typed quoted" 'office\ ap' hgwlan agent 'office\ '
expect "commands" "$(printf '%s\n' l2 lease leases)" hgwlan l
expect "options" "$(printf '%s\n' --wired --wireless)" hgwlan devices --wi

# lease: the MACs of the leases, each once.
"${emulator[@]}" "$udhcpd" --config "$work/lan.conf" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do
    hgwlan --quiet leases 2>/dev/null | grep -q 02:00:00:00:00:02 && break
    sleep 0.05
done
expect "lease MACs" "$(printf '%s\n' 02:00:00:00:00:01 02:00:00:00:00:02)" hgwlan lease ''
for f in pwned pwned2 pwned3; do
    if [ -e "$f" ] || [ -e "$dir/$f" ]; then
        echo "completion: an agent's name was run: $f exists" >&2
        status=1
    fi
done
exit "$status"
