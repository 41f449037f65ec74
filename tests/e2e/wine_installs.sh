# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Helpers of the installer runs under Wine (run_installer_wine.sh, run_setup_wine.sh): their
# failure report and fresh prefix, paths, and the registry as the installers leave it. The
# script that sources this defines fail.

# A command that fails outside a test of its own ends the run; say which, so that no failure is
# silent. Only the script's own shell speaks: a failure inside $(...) reaches it as the failure
# of the command that used it, and a grep that finds nothing in <(...) is no failure.
report_failing_commands() {
    set -E
    main_shell=$BASHPID
    trap 'if [[ $BASHPID == "$main_shell" ]]; then
        echo "FAIL: $(basename "$0") line $LINENO: \"$BASH_COMMAND\" ended with $?" >&2
    fi' ERR
}

# A new 64-bit Wine prefix in $1, with nothing of this machine's Wine or Qt settings: no Mono or
# Gecko, which nothing here needs, and no menu entries of the desktop made from the Start-menu
# shortcut, which would go into this machine's own menus.
use_fresh_wine_prefix() {
    export WINEPREFIX=$1
    export WINEDEBUG=-all
    export WINEARCH=win64
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM QT_QPA_FONTDIR
}

win_path() { printf 'Z:%s' "${1//\//\\}"; }

# Wine's reg query with the given arguments; a key or value that is not there is an empty answer.
# A query that fails otherwise is asked again, and each failure is printed: once, on two loaded
# CPUs right after an install, the run ended here without a word (the cause was not found). If
# it keeps failing, the run stops with what reg printed.
wine_reg_query() {
    local attempt status errors answer
    errors=$(mktemp)
    for attempt in 1 2 3; do
        status=0
        answer=$(timeout 60 wine reg query "$@" 2>"$errors") || status=$?
        if ((status == 0)); then
            rm -f "$errors"
            [[ -z $answer ]] || printf '%s\n' "$answer"
            return 0
        fi
        # Wine's reg says so on its standard output.
        if grep -qi 'unable to find' <<<"$answer"; then
            rm -f "$errors"
            return 0
        fi
        echo "wine reg query $* ended with $status (attempt $attempt):" \
            "$(printf '%s %s' "$answer" "$(cat "$errors")" | tr -d '\r')" >&2
        sleep 2
    done
    rm -f "$errors"
    fail "wine reg query $* failed three times"
}

# Every value under the Uninstall key as "KEY<TAB>NAME<TAB>DATA".
uninstall_values() {
    wine_reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
        tr -d '\r' | awk '
            /^HKEY_/ { key = $0; sub(/.*\\/, "", key); next }
            /^    [^ ]/ {
                line = $0; sub(/^    /, "", line)
                n = index(line, "    "); name = substr(line, 1, n - 1); rest = substr(line, n + 4)
                m = index(rest, "    "); data = (m ? substr(rest, m + 4) : "")
                print key "\t" name "\t" data
            }'
}

# The uninstall entries named "Linkpace 2000", one key a line.
product_entries() {
    uninstall_values | awk -F '\t' '$2 == "DisplayName" && $3 == "Linkpace 2000" { print $1 }'
}

entry_value() {
    uninstall_values | awk -F '\t' -v key="$1" -v name="$2" '$1 == key && $2 == name { print $3 }'
}

reg_data() {
    wine_reg_query "$1" /v "$2" | tr -d '\r' |
        sed -n "s/^ *$2 \{1,\}REG_[A-Z_]* \{1,\}\(.*\)$/\1/p"
}
