#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The setup program under Wine, driven through its pages with xdotool as a user would, in a fresh
# Wine prefix of its own, and checked at each step by what its windows show (window-texts.exe,
# built here with MinGW: X sees no dialog controls) and by what it leaves on drive C and in the
# registry:
#   1. on Windows 7 (Wine 8's default) it refuses with "Linkpace 2000 needs Windows 10 or later.";
#   2. Cancel on the welcome page, confirmed: nothing is installed;
#   3. welcome, Next, the licence (pacetune's), Back, Next, I Agree, a folder of the user's
#      choosing, Install, the progress page, Next, the finish page with "Start Linkpace 2000"
#      ticked, Finish: the program starts from that folder; the files are the zip's, with one
#      entry in Apps & features and the Start-menu shortcut;
#   4. the MSI over the setup's install: refused, nothing changes;
#   5. the setup again, silently: still one entry, and a file of the user's in the folder stays;
#   6. the uninstaller, as Apps & features starts it: everything of the setup goes, the user's
#      file and its folder stay;
#   7. the MSI installed, then the setup over it: the MSI is removed, one entry of the setup's;
#      its silent uninstall leaves nothing;
#   8. the MSI of a newer version installed: the setup refuses to go over it and leaves it.
# Usage: run_setup_wine.sh SETUP MSI NEWER_MSI ZIP OUTPUT_DIR (scripts/windows runs it). Exits non-zero at
# the first check that fails; screenshots of every page land in OUTPUT_DIR.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/wine_installs.sh
source "$here/wine_installs.sh"
report_failing_commands

if [[ ${1:-} != --on-display ]]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" --on-display "$@"
fi
shift
(($# == 5)) || { echo "usage: $0 SETUP MSI NEWER_MSI ZIP OUTPUT_DIR" >&2; exit 2; }
setup=$(realpath "$1")
msi=$(realpath "$2")
newer_msi=$(realpath "$3")
zip=$(realpath "$4")
out=$(realpath -m "$5")
rm -rf "$out"
mkdir -p "$out"

work=$(mktemp -d)
use_fresh_wine_prefix "$work/prefix"
started_pids=()
cleanup() {
    local pid
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    timeout 30 wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    import -window root "$out/failure.png" 2>/dev/null || true
    [[ -s $work/texts ]] && sed 's/^/  shown: /' "$work/texts" >&2
    exit 1
}
step() { echo "== $*"; }

title="Linkpace 2000 Setup"
licence_manifest="$here/../../packaging/windows/licenses.manifest"
texts=$work/window-texts.exe
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -municode -static -o "$texts" \
    "$here/window_texts.cpp" || fail "cannot build window-texts.exe"

# What the setup's windows show now, one control a line (see window_texts.cpp).
shown() { timeout 60 wine "$texts" "$title" 2>/dev/null | tr -d '\r' >"$work/texts" || true; }

# Waits up to 60 s until a window of the setup shows a control with exactly the text $1 (or,
# with two arguments, of class $1 and line $2 as window-texts prints it).
wait_shown() {
    local want=$1 line=${2:-}
    for _ in $(seq 120); do
        shown
        if [[ -n $line ]]; then
            grep -qxF "$want|$line" "$work/texts" && return 0
        else
            cut -d'|' -f3- "$work/texts" | grep -qxF "$want" && return 0
        fi
        sleep 0.5
    done
    fail "no window of the setup shows '$want${line:+|$line}'"
}

# The setup's window, for the keys; xdotool's keys go to the window that has the focus.
press() {
    local id
    id=$(xdotool search --onlyvisible --name "^$title" 2>/dev/null | head -n 1) ||
        fail "no window named $title"
    [[ -n $id ]] || fail "no window named $title"
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key --delay 50 "$@"
}

page() {
    import -window root "$out/$1.png" 2>/dev/null || fail "cannot take a screenshot of $1"
}

# Starts the setup with arguments $@ in the background; its pid is in $setup_pid.
start_setup() {
    wine "$setup" "$@" >"$work/setup.log" 2>&1 &
    setup_pid=$!
    started_pids+=("$setup_pid")
}

# Waits up to 120 s for the setup started last to end; its exit status goes into $status.
wait_setup() {
    for _ in $(seq 240); do
        if ! kill -0 "$setup_pid" 2>/dev/null; then
            status=0
            wait "$setup_pid" || status=$?
            return 0
        fi
        sleep 0.5
    done
    fail "the setup did not end within 120 s"
}

setup_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\pacetune'
# The uninstall entries named "Linkpace 2000", one key a line.
product_entries() {
    uninstall_values | awk -F '\t' '$2 == "DisplayName" && $3 == "Linkpace 2000" { print $1 }'
}
version=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductVersion" { print $2 }')
msi_code=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductCode" { print $2 }')
[[ -n $version && -n $msi_code ]] || fail "cannot read the version and product code of $msi"
menu_link="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Linkpace 2000.lnk"
default_dir="$WINEPREFIX/drive_c/Program Files/Linkpace 2000"
chosen='C:\Apps\Linkpace Test'
chosen_dir="$WINEPREFIX/drive_c/Apps/Linkpace Test"

unzip -q "$zip" -d "$work/unpacked" || fail "unzip failed"
portable="$work/unpacked/$(basename "$zip" .zip)"
[[ -f $portable/pacetune.exe ]] || fail "the zip holds no pacetune.exe"

# The setup's install in folder $1 (a Unix path; Windows path $2): the zip's files and the
# uninstaller, one entry with the links of the MSI, and the shortcut.
check_installed() {
    local dir=$1 windows_dir=$2
    diff -r -x Uninstall.exe -x notes.txt "$portable" "$dir" >"$out/files.diff" ||
        fail "the installed files differ from the zip's: $(head -n 5 "$out/files.diff")"
    [[ -f $dir/Uninstall.exe ]] || fail "no Uninstall.exe in $dir"
    local entries
    entries=$(product_entries)
    [[ $entries == pacetune ]] ||
        fail "the entries of Linkpace 2000 are '${entries//$'\n'/ }', not the setup's one"
    local name want got
    for name in DisplayVersion Publisher InstallLocation UninstallString QuietUninstallString \
        DisplayIcon HelpLink URLInfoAbout NoModify NoRepair; do
        case $name in
            DisplayVersion) want=$version ;;
            Publisher) want="Orbelle Software" ;;
            InstallLocation) want=$windows_dir ;;
            UninstallString) want="\"$windows_dir\\Uninstall.exe\"" ;;
            QuietUninstallString) want="\"$windows_dir\\Uninstall.exe\" /S" ;;
            DisplayIcon) want="$windows_dir\\pacetune.exe,0" ;;
            HelpLink) want=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ARPHELPLINK" { print $2 }') ;;
            URLInfoAbout) want=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ARPURLINFOABOUT" { print $2 }') ;;
            NoModify | NoRepair) want=0x1 ;;
        esac
        got=$(entry_value pacetune "$name")
        [[ $got == "$want" ]] || fail "the entry's $name is '$got', not '$want'"
    done
    [[ -f $menu_link ]] || fail "no shortcut $menu_link"
    strings "$menu_link" | grep -qxF "$windows_dir\\pacetune.exe" ||
        fail "the shortcut does not start $windows_dir\\pacetune.exe"
}

# Nothing of the setup's is left: no entry, no shortcut, no folder $1 or only the user's file.
check_removed() {
    local dir=$1 entries
    entries=$(product_entries)
    [[ -z $entries ]] || fail "entries are left: ${entries//$'\n'/ }"
    [[ -z $(wine_reg_query "$setup_key") ]] || fail "the setup's key is left"
    [[ ! -e $menu_link ]] || fail "the shortcut is left"
    if [[ -e $dir ]]; then
        local left
        left=$(cd "$dir" && find . -mindepth 1 | LC_ALL=C sort)
        [[ $left == ./notes.txt ]] || fail "the uninstall left in $dir: ${left//$'\n'/ }"
    fi
}

step "The version information of $(basename "$setup")"
version_info=$(x86_64-w64-mingw32-windres -J coff -O rc -i "$setup" 2>/dev/null | tr -d '\r') ||
    fail "windres cannot read the resources of $setup"
for want in "CompanyName\", \"Orbelle Software" "ProductName\", \"Linkpace 2000" \
    "FileDescription\", \"Linkpace 2000 setup" "ProductVersion\", \"$version"; do
    grep -qF "VALUE \"$want\"" <<<"$version_info" || fail "the setup's version information lacks \"$want\""
done

# Runs the entry's QuietUninstallString as Apps & features does, and waits up to 120 s for it to
# end: the uninstaller started copies itself to the temporary folder, starts the copy and ends,
# and the copy removes the install of folder $1.
uninstall_as_apps_and_features() {
    local dir=$1 uninstall arguments
    uninstall=$(entry_value pacetune QuietUninstallString)
    [[ $uninstall =~ ^\"([^\"]+)\"\ (.*)$ ]] || fail "cannot read the command '$uninstall'"
    read -r -a arguments <<<"${BASH_REMATCH[2]}"
    timeout 120 wine "${BASH_REMATCH[1]}" "${arguments[@]}" >/dev/null 2>&1 ||
        fail "cannot start '$uninstall'"
    for _ in $(seq 240); do
        [[ -z $(wine_reg_query "$setup_key") && ! -e $dir/Uninstall.exe ]] && break
        sleep 0.5
    done
    timeout 60 wineserver -w 2>/dev/null || true
}

step "Creating a fresh Wine prefix"
timeout 300 wineboot --init >/dev/null 2>&1 || fail "wineboot could not create a Wine prefix"

step "1. On Windows 7 the setup refuses"
start_setup
wait_shown "Linkpace 2000 needs Windows 10 or later."
page refused-windows-7
press Return
wait_setup
((status != 0)) || fail "the refused setup ended with 0"
[[ ! -e $default_dir && -z $(product_entries) ]] || fail "the refused setup installed something"
timeout 120 wine winecfg /v win10 >/dev/null 2>&1 || fail "cannot make the prefix Windows 10"
timeout 60 wineserver -w 2>/dev/null || true

step "2. Cancel on the welcome page"
start_setup
wait_shown "Welcome to Linkpace 2000 Setup"
page welcome
press Escape
wait_shown "Are you sure you want to quit Linkpace 2000 Setup?"
page cancel-asks
press Return
wait_setup
[[ ! -e $default_dir && -z $(product_entries) && ! -e $menu_link ]] ||
    fail "the cancelled setup installed something"
echo "cancelled with exit code $status: nothing installed"

step "3. Every page, into $chosen, and the finish page starting the program"
start_setup
wait_shown "Welcome to Linkpace 2000 Setup"
press Return
wait_shown "License Agreement"
grep -q '^RichEdit20W||MIT License *Copyright (c) 1999 Orbelle Software' "$work/texts" ||
    fail "the licence page does not show pacetune's licence"
page licence
press alt+b
wait_shown "Welcome to Linkpace 2000 Setup"
press Return
wait_shown "License Agreement"
press alt+a
wait_shown "Choose Install Location"
wait_shown Edit "|C:\\Program Files\\Linkpace 2000"
page folder-proposed
press Home shift+End BackSpace
xdotool type --delay 30 "$chosen"
wait_shown Edit "|$chosen"
page folder-chosen
press alt+i
wait_shown "Installation Complete"
grep -qxF 'Static||Completed' "$work/texts" || fail "the progress page does not say Completed"
page progress
press alt+n
wait_shown "Completing Linkpace 2000 Setup"
wait_shown Button "[x]|Start Linkpace 2000"
page finish
press Return
wait_setup
((status == 0)) || fail "the setup ended with $status"
# The program the finish page started: its main window, from the chosen folder.
program_pid=""
for _ in $(seq 120); do
    for id in $(xdotool search --onlyvisible --name '^Linkpace 2000$' 2>/dev/null); do
        pid=$(xdotool getwindowpid "$id" 2>/dev/null) || continue
        if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$chosen\\pacetune.exe"; then
            program_pid=$pid
            break 2
        fi
    done
    sleep 0.5
done
[[ -n $program_pid ]] || fail "the finish page did not start $chosen\\pacetune.exe"
page program-started
kill "$program_pid"
for _ in $(seq 60); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.5; done
check_installed "$chosen_dir" "$chosen"
bash "$here/../packaging/check_deploy_licenses.sh" "$chosen_dir" "$licence_manifest" ||
    fail "a file installed into $chosen has no licence beside it"
echo "installed into $chosen with one entry; the finish page started the program"

step "4. The MSI over the setup's install"
status=0
timeout 300 wine msiexec /i "$(win_path "$msi")" /qn /l*v "$(win_path "$out/msi-over-setup.log")" \
    >/dev/null 2>&1 || status=$?
((status == 1603 % 256)) || fail "the MSI over the setup's install ended with $status, not 1603"
grep -q '^Property(S): SETUP_UNINSTALL_STRING = ' <(tr -d '\r' <"$out/msi-over-setup.log") ||
    fail "the MSI did not find the setup's install"
[[ ! -e $default_dir ]] || fail "the refused MSI made $default_dir"
check_installed "$chosen_dir" "$chosen"

step "5. The setup again, silently, over its own install"
echo "the user's own notes" >"$chosen_dir/notes.txt"
start_setup /S
wait_setup
((status == 0)) || fail "the silent setup over its own install ended with $status"
check_installed "$chosen_dir" "$chosen"
[[ -f $chosen_dir/notes.txt ]] || fail "the setup took the user's file"

step "6. The uninstaller, as Apps & features starts it"
uninstall_as_apps_and_features "$chosen_dir"
check_removed "$chosen_dir"
[[ $(cat "$chosen_dir/notes.txt") == "the user's own notes" ]] || fail "the uninstall took the user's file"
echo "uninstalled: only the user's file is left"

step "7. The MSI installed, then the setup over it"
status=0
timeout 300 wine msiexec /i "$(win_path "$msi")" /qn >/dev/null 2>&1 || status=$?
((status == 0)) || fail "msiexec /i ended with $status"
[[ $(product_entries) == "$msi_code" ]] || fail "the MSI's entry is not there: $(product_entries)"
start_setup /S
wait_setup
((status == 0)) || fail "the silent setup over the MSI ended with $status"
check_installed "$default_dir" 'C:\Program Files\Linkpace 2000'
bash "$here/../packaging/check_deploy_licenses.sh" "$default_dir" "$licence_manifest" ||
    fail "a file installed into $default_dir has no licence beside it"
[[ -z $(wine_reg_query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$msi_code") ]] ||
    fail "the MSI's entry is left beside the setup's"
uninstall_as_apps_and_features "$default_dir"
check_removed "$default_dir"
[[ ! -e $default_dir ]] || fail "$default_dir is left: $(find "$default_dir" | head -n 5)"

step "8. The setup over a newer version's MSI"
newer_code=$(msiinfo export "$newer_msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductCode" { print $2 }')
status=0
timeout 300 wine msiexec /i "$(win_path "$newer_msi")" /qn >/dev/null 2>&1 || status=$?
((status == 0)) || fail "msiexec /i of the newer MSI ended with $status"
start_setup
wait_shown "A newer version of Linkpace 2000 is already installed."
page refused-newer
press Return
wait_setup
((status != 0)) || fail "the refused setup ended with 0"
[[ $(product_entries) == "$newer_code" ]] ||
    fail "the entries after the refusal are '$(product_entries)', not the newer MSI's $newer_code"
[[ ! -e $default_dir/Uninstall.exe ]] || fail "the refused setup wrote its uninstaller"

echo "setup program under Wine passed"
