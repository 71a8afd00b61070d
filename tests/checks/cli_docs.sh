#!/bin/sh
# SPDX-License-Identifier: MIT
# The hgwlan command's --help, its manual page, its bash completion and the
# README list the same commands and the same options; each command's own
# --help lists the options the completion offers for it.
#   cli_docs.sh SOURCE-DIR PROGRAM [EMULATOR...]
set -eu
top=$1 program=$2
shift 2
man=$top/tools/hgwlan.1 completion=$top/tools/hgwlan.bash-completion readme=$top/README.md
status=0

options() {
    grep -o -- '--[a-z][a-z-]*[a-z]' | sort -u | tr '\n' ' '
}
# Roff text as it reads: \- is a hyphen, \fB and the like change the font.
plain_roff() {
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$man"
}
readme_section() {
    sed -n '/^## The hgwlan command/,/^## /p' "$readme" | sed '$d'
}
same() {
    if [ "$2" != "$3" ]; then
        printf 'cli docs: %s differ from --help:\n  --help: %s\n  %s: %s\n' "$1" "$2" "$4" "$3" >&2
        status=1
    fi
}

help=$("$@" "$program" --help)
help_commands=$(printf '%s\n' "$help" | sed -n '/^Commands:/,/^$/p' |
    sed -n 's/^  \([a-z][a-z0-9-]*\).*/\1/p' | sort | tr '\n' ' ')
help_options=$(printf '%s\n' "$help" | options)

man_commands=$(plain_roff | sed -n '/^\.SH COMMANDS/,/^\.SH /p' | sed -n '/^\.TP/{n;p;}' |
    sed 's/ .*//' | sort | tr '\n' ' ')
man_options=$(plain_roff | options)
completion_commands=$(sed -n 's/^_hgwlan_commands="\(.*\)"/\1/p' "$completion" | tr ' ' '\n' |
    sort | tr '\n' ' ')
completion_options=$(grep '^_hgwlan_[a-z_]*=' "$completion" | options)
readme_commands=$(readme_section | sed -n 's/^hgwlan \([a-z][a-z0-9-]*\).*/\1/p' | sort -u |
    tr '\n' ' ')
readme_options=$(readme_section | options)

# Short forms: "  -q, --quiet" in --help, ".BR -q , --quiet" in the manual
# page, "`--quiet` (`-q`" in the README.
help_shorts=$(printf '%s\n' "$help" | sed -n 's/^  \(-[a-zA-Z]\), --.*/\1/p' | sort -u | tr '\n' ' ')
man_shorts=$(plain_roff | sed -n 's/^\.BR \(-[a-zA-Z]\) ", " --.*/\1/p' | sort -u | tr '\n' ' ')
readme_shorts=$(readme_section | grep -o '(`-[a-zA-Z]`' | tr -d '(`' | sort -u | tr '\n' ' ')

same commands "$help_commands" "$man_commands" "manual page"
same commands "$help_commands" "$completion_commands" completion
same commands "$help_commands" "$readme_commands" README
same options "$help_options" "$man_options" "manual page"
same options "$help_options" "$completion_options" completion
same options "$help_options" "$readme_options" README
same "short options" "$help_shorts" "$man_shorts" "manual page"
same "short options" "$help_shorts" "$readme_shorts" README

common=$(sed -n 's/^_hgwlan_common="\(.*\)"/\1/p' "$completion")
for command in $help_commands; do
    var=_hgwlan_options_$(printf '%s' "$command" | tr - _)
    own=$(sed -n "s/^$var=\"\(.*\)\"/\1/p" "$completion")
    offered=$(printf '%s %s\n' "$common" "$own" | options)
    listed=$("$@" "$program" "$command" --help | sed -n '/^Options:/,$p' | options)
    same "options of $command" "$listed" "$offered" completion
done

[ "$status" = 0 ] && echo "cli docs: commands: $help_commands; options: $help_options$help_shorts"
exit "$status"
