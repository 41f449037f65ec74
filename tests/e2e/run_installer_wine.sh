#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs pacetune's MSI under Wine as an administrator would, in a fresh Wine prefix of its
# own, and checks what Windows Installer did at each step:
#   0. before: the version information of pacetune.exe, the versions in the MSI's File table,
#      the condition that puts the wine folder in only under Wine, the entry's web links; on
#      Windows 7 (Wine 8's default) the MSI refuses to go in; the prefix then becomes Windows 10;
#   1. msiexec /i /qn: the files (the same as the zip's), the Start-menu shortcut and the
#      uninstall entry; then the installed program saves 576 / 2144 (run_program_wine.sh);
#   2. the same MSI again: nothing changes, still one entry;
#   3. the MSI of a higher version: it replaces the first, one entry, of the new version;
#   4. the first MSI once more: refused, as a newer version is installed;
#   5. msiexec /x /qn: no file, folder, shortcut, key or value of it is left, and the settings
#      that the program wrote stay;
#   6. the zip, unpacked into a fresh folder: its program saves 576 / 2144 as well.
# Usage: run_installer_wine.sh MSI NEWER_MSI ZIP OUTPUT_DIR (scripts/windows runs it). Exits
# non-zero at the first check that fails; the msiexec logs and screenshots land in OUTPUT_DIR.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/wine_installs.sh
source "$here/wine_installs.sh"
report_failing_commands

if [[ ${1:-} != --on-display ]]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" --on-display "$@"
fi
shift
(($# == 4)) || { echo "usage: $0 MSI NEWER_MSI ZIP OUTPUT_DIR" >&2; exit 2; }
msi=$(realpath "$1")
newer_msi=$(realpath "$2")
zip=$(realpath "$3")
out=$(realpath -m "$4")
rm -rf "$out"
mkdir -p "$out"

work=$(mktemp -d)
use_fresh_wine_prefix "$work/prefix"
cleanup() {
    timeout 30 wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() { echo "== $*"; }

# A property of an MSI's Property table.
msi_property() {
    msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'
}

# Windows Installer's packed form of a GUID, as its own registry keys name products.
packed_guid() {
    local hex=${1//[\{\}-]/}
    local out="" i
    out+=$(rev <<<"${hex:0:8}")
    out+=$(rev <<<"${hex:8:4}")
    out+=$(rev <<<"${hex:12:4}")
    for ((i = 16; i < 32; i += 2)); do
        out+="${hex:i+1:1}${hex:i:1}"
    done
    printf '%s\n' "$out"
}

# Runs msiexec with the given arguments and a verbose log named $1; prints its exit status. Wine
# hands on the low byte of a Windows exit code, so 1603 (a fatal error) arrives as 67.
msiexec_status() {
    local log=$1
    shift
    local status=0
    timeout 300 wine msiexec "$@" /qn /l*v "$(win_path "$out/$log")" >/dev/null 2>&1 || status=$?
    printf '%s\n' "$status"
}

# The registry's keys, as the prefix's files hold them once Wine's server has written them out.
registry_keys() {
    timeout 60 wineserver -w 2>/dev/null || true
    local hive
    for hive in system user userdef; do
        grep -h '^\[' "$WINEPREFIX/$hive.reg" | sed -e 's/\] [0-9]*$/]/' -e "s/^/$hive /"
    done | LC_ALL=C sort
}

prefix_files() { (cd "$WINEPREFIX/drive_c" && find . | LC_ALL=C sort); }

version=$(msi_property "$msi" ProductVersion)
code=$(msi_property "$msi" ProductCode)
newer_version=$(msi_property "$newer_msi" ProductVersion)
newer_code=$(msi_property "$newer_msi" ProductCode)
upgrade_code=$(msi_property "$msi" UpgradeCode)
[[ -n $version && -n $code && -n $newer_version && -n $newer_code ]] ||
    fail "cannot read the product code and version of $msi and $newer_msi"
[[ $(msi_property "$newer_msi" UpgradeCode) == "$upgrade_code" ]] ||
    fail "the two MSIs have different upgrade codes"
[[ $code != "$newer_code" ]] || fail "the two MSIs have the same product code"
echo "MSI $version $code; newer MSI $newer_version $newer_code; upgrade code $upgrade_code"

# The zip first: its folder is what the MSI must install, file for file.
step "Unpacking $(basename "$zip") into a fresh folder"
unpacked="$work/unpacked anywhere"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked" || fail "unzip failed"
top=$(basename "$zip" .zip)
[[ $(ls -A "$unpacked") == "$top" ]] || fail "the zip holds $(ls -A "$unpacked"), not one folder $top"
portable="$unpacked/$top"
[[ -f $portable/pacetune.exe ]] || fail "the zip holds no $top/pacetune.exe"
bash "$here/../packaging/check_deploy_licenses.sh" "$portable" \
    "$here/../../packaging/windows/licenses.manifest" || fail "a file of the zip has no licence beside it"

# What the package says before it is installed: the version of every program and DLL that has
# one, the Wine folder's condition and the links of its entry.
step "The tables of $(basename "$msi")"
file_versions=$(msiinfo export "$msi" File | tr -d '\r' | awk -F '\t' 'NR > 3 { print $3 "\t" $5 }' |
    sed 's/^[^|\t]*|//' | LC_ALL=C sort)
for want in "pacetune.exe	$version.0" "Qt6Core.dll	6.4.2.0" "Qt6Gui.dll	6.4.2.0" \
    "Qt6Widgets.dll	6.4.2.0" "qwindows.dll	6.4.2.0" "qjpeg.dll	6.4.2.0"; do
    grep -qxF "$want" <<<"$file_versions" ||
        fail "the File table lacks '$want': $(grep -F "${want%%	*}" <<<"$file_versions")"
done
wine_condition=$(msiinfo export "$msi" Component | tr -d '\r' |
    awk -F '\t' -v key="$(msiinfo export "$msi" File | tr -d '\r' | awk -F '\t' '$3 ~ /pacetune-wine-hints$/ { print $2 }')" \
        '$1 == key { print $5 }')
[[ $wine_condition == %WINECONFIGDIR ]] ||
    fail "the component of pacetune-wine-hints has the condition '$wine_condition', not %WINECONFIGDIR"
help_link=$(msi_property "$msi" ARPHELPLINK)
about_link=$(msi_property "$msi" ARPURLINFOABOUT)
[[ $help_link == https://* && $about_link == https://* ]] ||
    fail "the entry's links are '$help_link' and '$about_link', not web pages"
echo "versions, the Wine folder's condition and the links ($help_link, $about_link) are in place"

# What Explorer's Details tab shows of the program.
step "The version information of pacetune.exe"
version_info=$(x86_64-w64-mingw32-windres -J coff -O rc -i "$portable/pacetune.exe" 2>/dev/null | tr -d '\r') ||
    fail "windres cannot read the resources of pacetune.exe"
for want in "CompanyName\", \"Orbelle Software" "FileDescription\", \"Linkpace 2000: MTU and RWIN tuning" \
    "ProductName\", \"Linkpace 2000" "LegalCopyright\", \"Copyright (c) 1999 Orbelle Software. MIT License." \
    "FileVersion\", \"$version" "ProductVersion\", \"$version"; do
    grep -qxF "      VALUE \"$want\"" <<<"$version_info" ||
        fail "pacetune.exe's version information lacks \"$want\""
done
grep -qx " FILEVERSION ${version//./, }, 0" <<<"$version_info" ||
    fail "pacetune.exe's file version is not $version.0"
echo "pacetune.exe: Orbelle Software, Linkpace 2000 $version"

step "Creating a fresh Wine prefix"
timeout 300 wineboot --init >/dev/null 2>&1 || fail "wineboot could not create a Wine prefix"

# Wine 8 makes its prefixes as Windows 7, where the package must refuse to go in.
step "msiexec /i $(basename "$msi") /qn on Windows 7"
status=$(msiexec_status windows-7.log /i "$(win_path "$msi")")
((status == 1603 % 256)) || fail "the install on Windows 7 ended with $status, not 1603"
[[ ! -e "$WINEPREFIX/drive_c/Program Files/Linkpace 2000" ]] || fail "the refused install left its folder"
[[ -z $(product_entries) ]] || fail "the refused install left an entry: $(product_entries)"
grep -q '^Property(S): WINDOWS_MAJOR_VERSION' <(tr -d '\r' <"$out/windows-7.log") &&
    fail "the package found Windows 10 on Windows 7"
echo "refused on Windows 7: \"$(msiinfo export "$msi" LaunchCondition | tr -d '\r' | awk -F '\t' '$1 ~ /WINDOWS_MAJOR_VERSION/ { print $2 }')\""
timeout 120 wine winecfg /v win10 >/dev/null 2>&1 || fail "cannot make the prefix Windows 10"
timeout 60 wineserver -w 2>/dev/null || true

keys_before=$(registry_keys)
files_before=$(prefix_files)
[[ -n $keys_before && -n $files_before ]] || fail "cannot read the fresh prefix"
install_dir="$WINEPREFIX/drive_c/Program Files/Linkpace 2000"

# Everything that an installed version $1 with product code $2 must have; $3 names the log of
# the msiexec run that installed it, which says where Windows Installer put the Start menu.
check_installed() {
    local want_version=$1 want_code=$2 log=$3
    [[ -d $install_dir ]] || fail "no folder $install_dir"
    diff -r "$portable" "$install_dir" >"$out/files.diff" ||
        fail "the installed files differ from the zip's: $(head -n 5 "$out/files.diff")"

    local entries
    entries=$(product_entries)
    [[ $entries == "$want_code" ]] ||
        fail "the uninstall entries of Linkpace 2000 are '${entries//$'\n'/ }', not exactly $want_code"
    local name want
    for name in DisplayVersion Publisher InstallLocation UninstallString HelpLink URLInfoAbout; do
        case $name in
            DisplayVersion) want=$want_version ;;
            HelpLink) want=$help_link ;;
            URLInfoAbout) want=$about_link ;;
            Publisher) want="Orbelle Software" ;;
            InstallLocation) want="C:\\Program Files\\Linkpace 2000\\" ;;
            UninstallString) want="MsiExec.exe /X$want_code" ;;
        esac
        [[ $(entry_value "$want_code" "$name") == "$want" ]] ||
            fail "the uninstall entry's $name is '$(entry_value "$want_code" "$name")', not '$want'"
    done
    # The entry's icon: Windows Installer keeps ARPPRODUCTICON in its own folder and publishes it
    # with the product (Windows shows it as the entry's DisplayIcon; Wine writes no DisplayIcon).
    local icon
    icon=$(reg_data "HKLM\\Software\\Classes\\Installer\\Products\\$(packed_guid "$want_code")" ProductIcon)
    [[ $icon == "C:\\windows\\Installer\\$want_code\\pacetune.ico" ]] ||
        fail "the product's icon is '$icon'"
    [[ $(file -b "$WINEPREFIX/drive_c/windows/Installer/$want_code/pacetune.ico") == "MS Windows icon"* ]] ||
        fail "the product's icon file is not an icon"

    # The shortcut, in the Start-menu folder that Windows Installer resolved for this install.
    # Windows puts a per-machine install's into the all-users Start menu; Wine's msi resolves
    # ProgramMenuFolder to the user's one.
    local menu lnk
    menu=$(tr -d '\r' <"$out/$log" | sed -n 's/^Property(S): ProgramMenuFolder = //p' | tail -n 1)
    [[ -n $menu ]] || fail "the log $log names no ProgramMenuFolder"
    lnk="$(winepath -u "$menu" 2>/dev/null)/Linkpace 2000.lnk"
    [[ -f $lnk ]] || fail "no shortcut $lnk"
    lnk=$(realpath "$lnk")
    # A shell link holds its target's path in ANSI and its icon's in UTF-16.
    local link_text
    link_text=$(strings "$lnk" && strings -el "$lnk")
    grep -qxF 'C:\Program Files\Linkpace 2000\pacetune.exe' <<<"$link_text" ||
        fail "the shortcut does not start C:\\Program Files\\Linkpace 2000\\pacetune.exe"
    grep -qF "C:\\windows\\Installer\\$want_code\\pacetune.ico" <<<"$link_text" ||
        fail "the shortcut does not show the program's icon"
    local shortcuts
    shortcuts=$(cd "$WINEPREFIX/drive_c" && find . -name '*.lnk' | LC_ALL=C sort | comm -13 <(grep '\.lnk$' <<<"$files_before") -)
    [[ $shortcuts == "./${lnk#"$WINEPREFIX/drive_c/"}" ]] ||
        fail "the shortcuts made are '${shortcuts//$'\n'/ }', not just $lnk"
}

step "msiexec /i $(basename "$msi") /qn"
status=$(msiexec_status install.log /i "$(win_path "$msi")")
((status == 0)) || fail "msiexec /i ended with $status (log: $out/install.log)"
check_installed "$version" "$code" install.log
bash "$here/../packaging/check_deploy_licenses.sh" "$install_dir" \
    "$here/../../packaging/windows/licenses.manifest" ||
    fail "a file that the MSI installed has no licence beside it"
echo "installed: files, shortcut and the uninstall entry of $version"

step "The installed program saves 576 / 2144"
bash "$here/run_program_wine.sh" --on-display "$install_dir" "$out/installed" ||
    fail "the installed program failed its run; screenshots in $out/installed"

step "msiexec /i $(basename "$msi") /qn again"
status=$(msiexec_status install-again.log /i "$(win_path "$msi")")
((status == 0)) || fail "msiexec /i of the installed MSI ended with $status"
check_installed "$version" "$code" install.log

step "msiexec /i $(basename "$newer_msi") /qn (version $newer_version)"
status=$(msiexec_status upgrade.log /i "$(win_path "$newer_msi")")
((status == 0)) || fail "msiexec /i of the newer MSI ended with $status (log: $out/upgrade.log)"
check_installed "$newer_version" "$newer_code" upgrade.log
[[ ! -e $WINEPREFIX/drive_c/windows/Installer/$code ]] || fail "the old version's icon folder is left"

step "msiexec /i $(basename "$msi") /qn over the newer version"
status=$(msiexec_status downgrade.log /i "$(win_path "$msi")")
((status == 1603 % 256)) || fail "installing the older MSI over the newer ended with $status, not 1603"
# It is the MSI's launch condition that refuses, having found the newer version. (Wine's log
# leaves out the condition's message, so the message is read from the MSI.)
grep -qxF "Property(S): WIX_DOWNGRADE_DETECTED = $newer_code" <(tr -d '\r' <"$out/downgrade.log") ||
    fail "the older MSI did not find the newer version as the one that stops it"
grep -qxF $'NOT WIX_DOWNGRADE_DETECTED\tA newer version of Linkpace 2000 is already installed.' \
    <(msiinfo export "$msi" LaunchCondition | tr -d '\r') ||
    fail "the MSI has no launch condition refusing a downgrade"
check_installed "$newer_version" "$newer_code" upgrade.log

# The user's settings, as a save of the program leaves them (the run above reset its own).
binding_key() { printf 'HKLM\\System\\CurrentControlSet\\Services\\Class\\NetTrans\\000%s' "$1"; }
stack_key='HKLM\System\CurrentControlSet\Services\VxD\MSTCP'
for n in 1 2 3 4 5 6; do
    timeout 60 wine reg add "$(binding_key "$n")" /v MaxMTU /t REG_SZ /d 576 /f >/dev/null 2>&1 ||
        fail "cannot write MaxMTU"
done
timeout 60 wine reg add "$stack_key" /v DefaultRcvWindow /t REG_SZ /d 2144 /f >/dev/null 2>&1 ||
    fail "cannot write DefaultRcvWindow"

step "msiexec /x $(basename "$newer_msi") /qn"
status=$(msiexec_status uninstall.log /x "$(win_path "$newer_msi")")
((status == 0)) || fail "msiexec /x ended with $status (log: $out/uninstall.log)"
[[ ! -e $install_dir ]] || fail "$install_dir is left: $(find "$install_dir" | head -n 5)"
[[ -z $(product_entries) ]] || fail "uninstall entries are left: $(product_entries)"
for n in 1 2 3 4 5 6; do
    [[ $(reg_data "$(binding_key "$n")" MaxMTU) == 576 ]] || fail "the uninstall took MaxMTU of 000$n"
done
[[ $(reg_data "$stack_key" DefaultRcvWindow) == 2144 ]] || fail "the uninstall took DefaultRcvWindow"

# Nothing of the product is left anywhere in the registry or on drive C: no key or value names
# it, and what is new since the prefix was made is only Windows Installer's own empty folders
# and keys, and the keys holding the settings.
keys_after=$(registry_keys)
names="Linkpace|pacetune|${code//[\{\}]/}|${newer_code//[\{\}]/}|$(packed_guid "$code")|$(packed_guid "$newer_code")|${upgrade_code//[\{\}]/}|$(packed_guid "$upgrade_code")"
if grep -i -E "$names" "$WINEPREFIX"/{system,user,userdef}.reg >"$out/registry-left.txt"; then
    fail "the registry still names the product: $(head -n 5 "$out/registry-left.txt")"
fi
comm -13 <(printf '%s\n' "$keys_before") <(printf '%s\n' "$keys_after") >"$out/keys-new.txt"
# Windows Installer's own containers, present on every Windows machine once anything was installed.
allowed_keys='^system \[(Software\\\\Classes\\\\Installer\\\\(Features|Products|UpgradeCodes)|Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Installer\\\\(UpgradeCodes|UserData\\\\S-1-5-18\\\\(Components|Products)))\]$'
# The settings' keys: the binding keys, the stack key and the folders above them.
settings_keys='^system \[System\\\\(ControlSet001|CurrentControlSet)\\\\Services\\\\(Class|Class\\\\NetTrans|Class\\\\NetTrans\\\\000[1-6]|VxD|VxD\\\\MSTCP)\]$'
if grep -v -E -e "$allowed_keys" -e "$settings_keys" "$out/keys-new.txt" >"$out/keys-left.txt"; then
    fail "the uninstall left registry keys: $(head -n 5 "$out/keys-left.txt")"
fi
comm -13 <(printf '%s\n' "$files_before") <(prefix_files) >"$out/files-new.txt"
if grep -v -x -F './windows/Installer' "$out/files-new.txt" >"$out/files-left.txt"; then
    fail "the uninstall left files or folders: $(head -n 5 "$out/files-left.txt")"
fi
[[ -z $(ls -A "$WINEPREFIX/drive_c/windows/Installer" 2>/dev/null) ]] ||
    fail "C:\\windows\\Installer still holds $(ls -A "$WINEPREFIX/drive_c/windows/Installer")"
echo "uninstalled: nothing left but the settings"

step "The program of the unpacked zip saves 576 / 2144"
bash "$here/run_program_wine.sh" --on-display "$portable" "$out/zip" ||
    fail "the unpacked zip's program failed its run; screenshots in $out/zip"

echo "installer and zip under Wine passed"
