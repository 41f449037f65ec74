# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# Usage: man_lists_options.sh PACETUNE_REG MANUAL_SOURCE
# Keeps the manual page of pacetune-reg and the program's own help from drifting apart. Every
# command that "pacetune-reg --help" lists needs an entry of its own under COMMANDS in the
# page's scdoc source, and every option that "COMMAND /?" or that command's line in --help
# names needs a paragraph of its own in that entry (a line starting with a tab and the option
# in bold). The other way round, an option described in a command's entry must be one that
# the program's help names for that command. Prints what is missing and fails on it.
program=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Help only names the hive; give it one that cannot be a real one.
PACETUNE_REGISTRY=$work/absent/registry.db
export PACETUNE_REGISTRY

if ! "$program" --help >"$work/help"; then
    echo "pacetune-reg --help failed"
    exit 1
fi
if [ ! -r "$source" ]; then
    echo "cannot read the manual page source $source"
    exit 1
fi

# Options are words like /v, /reg:32 or /? that stand after a blank or an opening bracket,
# so that paths such as $XDG_DATA_HOME/pacetune are not taken for them.
options_in() {
    grep -o '\(^\|[][ (|,"]\)\(/[A-Za-z][A-Za-z0-9:]*\|/?\|--[a-z][a-z-]*\)' "$1" |
        sed 's/^[][ (|,"]//' | sort -u
}

# The commands, from the usage lines of --help ("  pacetune-reg query KEY ...").
sed -n 's/^  pacetune-reg \([^ ]*\).*/\1/p' "$work/help" | sort -u >"$work/commands"
if grep -q 'COMMAND /?' "$work/help"; then
    echo '/?' >>"$work/commands"
fi
if [ ! -s "$work/commands" ]; then
    echo "pacetune-reg --help lists no commands"
    exit 1
fi

# What the page describes: "entry COMMAND" for each entry under COMMANDS, and
# "option COMMAND OPTION" for each option with a paragraph of its own in it.
awk '
/^# / { in_commands = ($0 == "# COMMANDS"); next }
!in_commands { next }
/^\*/ {
    match($0, /^\*[^*]+\*/)
    command = substr($0, 2, RLENGTH - 2)
    print "entry " command
    next
}
/^\t\*\// {
    line = $0
    while (match(line, /\*\/[A-Za-z0-9:?]+\*/)) {
        print "option " command " " substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
    }
}
' "$source" | sort -u >"$work/page"

status=0
while read -r command; do
    if ! grep -qxF "entry $command" "$work/page"; then
        echo "$source: no entry for the command $command under COMMANDS"
        status=1
        continue
    fi
    case $command in
    /? | --*) continue ;;
    esac
    "$program" "$command" '/?' >"$work/usage" || {
        echo "pacetune-reg $command /? failed"
        status=1
    }
    grep "^  pacetune-reg $command " "$work/help" >>"$work/usage"
    options_in "$work/usage" >"$work/helped"
    while read -r option; do
        if ! grep -qxF "option $command $option" "$work/page"; then
            echo "$source: the entry of $command does not describe $option"
            status=1
        fi
    done <"$work/helped"
    sed -n "s|^option $command ||p" "$work/page" | while read -r option; do
        if ! grep -qxF -- "$option" "$work/helped"; then
            echo "$source: the entry of $command describes $option, which its help does not name"
            echo 1 >"$work/extra"
        fi
    done
    [ -e "$work/extra" ] && status=1
done <"$work/commands"
exit "$status"
