# SPDX-License-Identifier: MIT
# Usage: expect_silence.sh all|stderr COMMAND [ARGUMENT...]
# Runs a checker and fails when it fails or reports anything: on standard output and standard
# error ("all", as desktop-file-validate reports), or on standard error alone ("stderr", as
# man --warnings does, whose standard output is the page). What it reports is shown.
mode=$1
shift
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if [ "$mode" = all ]; then
    "$@" >"$report" 2>&1
else
    "$@" 2>"$report" >/dev/null
fi
status=$?
cat "$report"
[ "$status" -eq 0 ] && [ ! -s "$report" ]
