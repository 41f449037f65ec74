#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_deploy_licenses.sh on deploy folders made here: one that has every licence passes, and
# each way of shipping a file without its licence fails, naming the file.
# Usage: test_deploy_licenses.sh CHECKER MANIFEST
set -euo pipefail
checker=$1
manifest=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A deploy folder as scripts/windows gathers it, every licence text in place.
make_deploy() {
    local dir=$1 file
    rm -rf "$dir"
    for file in pacetune.exe wine/pacetune-wine-hints Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
        platforms/qwindows.dll imageformats/qjpeg.dll libstdc++-6.dll libgcc_s_seh-1.dll \
        libwinpthread-1.dll fonts/LiberationSans-Bold.ttf fonts/LICENSE-fonts-liberation.txt \
        fonts/GPL-2.txt fonts/SOURCE-fonts-liberation.txt licenses/pacetune.txt \
        licenses/Qt-LGPL-3.0.txt licenses/Qt-GPL-3.0.txt licenses/Qt-source.txt \
        licenses/Qt-third-party.txt licenses/GCC-runtime-exception.txt licenses/GPL-3.0.txt \
        licenses/winpthreads.txt licenses/NSIS.txt; do
        mkdir -p "$dir/$(dirname "$file")"
        printf 'content of %s\n' "$file" >"$dir/$file"
    done
}

failures=0
# case name | change to the complete folder | what the checker must say (empty: it must pass)
while IFS='|' read -r name change expected; do
    dir="$work/$name"
    make_deploy "$dir"
    (cd "$dir" && eval "$change")
    status=0
    output=$(bash "$checker" "$dir" "$manifest" 2>&1) || status=$?
    if [[ -z $expected ]]; then
        if ((status == 0)); then
            echo "ok: $name: passes"
        else
            echo "FAIL: $name: the check failed: $output"
            failures=$((failures + 1))
        fi
    elif ((status == 0)); then
        echo "FAIL: $name: the check passed"
        failures=$((failures + 1))
    elif ! grep -qF -- "$expected" <<<"$output"; then
        echo "FAIL: $name: the check said '$output', not '$expected'"
        failures=$((failures + 1))
    else
        echo "ok: $name: $expected"
    fi
done <<'CASES'
complete|true|
a DLL no rule covers|touch d3dcompiler_47.dll|d3dcompiler_47.dll has no licence
a plugin of a new kind|mkdir styles && touch styles/qmodernwindowsstyle.dll|styles/qmodernwindowsstyle.dll has no licence
the Linux program beside the exe|mv wine/pacetune-wine-hints .|pacetune-wine-hints has no licence
Qt's source offer missing|rm licenses/Qt-source.txt|Qt6Core.dll needs licenses/Qt-source.txt
winpthreads' notice empty|: >licenses/winpthreads.txt|libwinpthread-1.dll needs licenses/winpthreads.txt
the runtime exception missing|rm licenses/GCC-runtime-exception.txt|libstdc++-6.dll needs licenses/GCC-runtime-exception.txt
the fonts' licence missing|rm fonts/LICENSE-fonts-liberation.txt|fonts/LiberationSans-Bold.ttf needs fonts/LICENSE-fonts-liberation.txt
no licences folder|rm -r licenses|pacetune.exe needs licenses/pacetune.txt
the setup's uninstaller without NSIS's notice|touch Uninstall.exe && rm licenses/NSIS.txt|Uninstall.exe needs licenses/NSIS.txt
CASES
((failures == 0))
