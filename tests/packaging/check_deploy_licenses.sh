#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every file of a Windows deploy folder has its licence texts beside it, as the
# manifest (packaging/windows/licenses.manifest) names them: a file that no rule covers, or a
# licence text that is missing or empty, fails the check, each one named.
# Usage: check_deploy_licenses.sh DEPLOY_DIR MANIFEST
set -euo pipefail
(($# == 2)) || { echo "usage: $0 DEPLOY_DIR MANIFEST" >&2; exit 2; }
deploy=$1
manifest=$2
[[ -d $deploy ]] || { echo "FAIL: no deploy folder $deploy" >&2; exit 1; }
[[ -r $manifest ]] || { echo "FAIL: cannot read $manifest" >&2; exit 1; }

patterns=()
licences=()
while read -r pattern rest; do
    [[ -z $pattern || $pattern == \#* ]] && continue
    [[ -n $rest ]] || { echo "FAIL: $manifest: the rule for $pattern names no licence" >&2; exit 1; }
    patterns+=("$pattern")
    licences+=("$rest")
done <"$manifest"

failures=0
checked=0
while IFS= read -r -d '' path; do
    file=${path#"$deploy"/}
    checked=$((checked + 1))
    rule=-1
    for i in "${!patterns[@]}"; do
        # shellcheck disable=SC2053 # the pattern is meant to match as a pattern
        if [[ $file == ${patterns[i]} ]]; then
            rule=$i
            break
        fi
    done
    if ((rule < 0)); then
        echo "FAIL: $file has no licence: no rule of $manifest covers it" >&2
        failures=$((failures + 1))
        continue
    fi
    [[ ${licences[rule]} == - ]] && continue
    for licence in ${licences[rule]}; do
        if [[ ! -s $deploy/$licence ]]; then
            echo "FAIL: $file needs $licence, which the deploy folder lacks or holds empty" >&2
            failures=$((failures + 1))
        fi
    done
done < <(find "$deploy" -type f -print0 | LC_ALL=C sort -z)

((checked > 0)) || { echo "FAIL: $deploy holds no files" >&2; exit 1; }
((failures == 0)) || exit 1
echo "every one of the $checked files of $deploy has its licences beside it"
