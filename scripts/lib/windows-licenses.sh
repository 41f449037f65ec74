# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The licences that go with every Windows download: the deploy folder's `licenses` folder, made
# from the shipped parts themselves (pacetune's LICENSE, Qt's licence texts and the notices of
# what it bundles from its source, the compiler runtime's, winpthreads' and NSIS's from Debian's
# copyright files). packaging/windows/licenses.manifest says which of them each shipped file
# needs; tests/packaging/check_deploy_licenses.sh checks a deploy folder against it.
# Source it after scripts/lib/common.sh and scripts/lib/windows-qt.sh (which keeps Qt's notices).

# The section of Debian copyright file $1 from the line matching $2 up to the line before the
# one matching $3.
copyright_section() {
    awk -v from="$2" -v to="$3" '$0 ~ from { on = 1 } on && $0 ~ to { exit } on { print }' "$1"
}

# Text with Windows line ends, as Notepad shows them.
to_crlf() { sed 's/\r*$/\r/'; }

# make_windows_licenses DEPLOY_DIR QT_NOTICES_DIR
# Writes DEPLOY_DIR/licenses. Every text comes from the part or from Debian's record of it; a
# missing source stops the build rather than ship a folder with a gap.
make_windows_licenses() {
    local notices="$2" dir="$1/licenses"
    local gcc_copyright=/usr/share/doc/gcc-mingw-w64-base/copyright
    local mingw_copyright=/usr/share/doc/mingw-w64-common/copyright
    local nsis_copyright=/usr/share/doc/nsis-common/copyright
    local file
    for file in "$REPO_ROOT/LICENSE" "$notices"/{LGPL-3.0-only.txt,GPL-3.0-only.txt,third-party.txt,debian-version} \
        "$gcc_copyright" "$mingw_copyright" "$nsis_copyright" /usr/share/common-licenses/GPL-3; do
        [[ -s $file ]] || die "$file is missing: the Windows downloads need it for their licences."
    done
    rm -rf "$dir"
    mkdir -p "$dir"

    to_crlf <"$REPO_ROOT/LICENSE" >"$dir/pacetune.txt"
    to_crlf <"$notices/LGPL-3.0-only.txt" >"$dir/Qt-LGPL-3.0.txt"
    to_crlf <"$notices/GPL-3.0-only.txt" >"$dir/Qt-GPL-3.0.txt"
    to_crlf <"$notices/third-party.txt" >"$dir/Qt-third-party.txt"
    local qt_debian_version flags
    qt_debian_version="$(cat "$notices/debian-version")"
    flags="$(printf '%s ' "${WINDOWS_QT_FLAGS[@]}" | fold -s -w 90 | sed -e 's/^/    /' -e 's/ *$//')"
    to_crlf >"$dir/Qt-source.txt" <<EOF
The source of Qt in this program

Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll and the plugins in platforms\\ and imageformats\\ are Qt
$WINDOWS_QT_VERSION, under the GNU Lesser General Public License version 3 (Qt-LGPL-3.0.txt, which
builds on the GNU General Public License version 3 in Qt-GPL-3.0.txt). The parts that Qt bundles
have their notices in Qt-third-party.txt.

They were built by MinGW-w64's GCC from Debian's source package qt6-base, version
$qt_debian_version, as Debian's archive holds it (with Debian's patches, and no change of ours),
configured with:

$flags

and pacetune's CMake toolchain file for MinGW-w64 (cmake/mingw-w64-x86_64.cmake in pacetune's
source).

The complete source is kept in Debian's archive:

    https://snapshot.debian.org/package/qt6-base/$qt_debian_version/
    https://sources.debian.org/src/qt6-base/$qt_debian_version/

or, with Debian's source lists enabled: apt-get source qt6-base=$qt_debian_version

Orbelle Software also sends a copy of that source to anyone who asks at support@orbelle.example,
for at least three years after this version of the program was released.

You may replace these DLLs with your own build of Qt $WINDOWS_QT_VERSION made from that source,
changed as you like; pacetune.exe loads them from its own folder.
EOF

    # libstdc++ and libgcc: GPL 3 with the GCC Runtime Library Exception, as Debian's copyright
    # file of the MinGW-w64 GCC states them.
    {
        printf '%s\n\n' "libstdc++-6.dll and libgcc_s_seh-1.dll are GCC's runtime libraries, from Debian's MinGW-w64 GCC."
        copyright_section "$gcc_copyright" '^The following runtime libraries are licensed' '^The libbacktrace library'
        copyright_section "$gcc_copyright" '^GCC RUNTIME LIBRARY EXCEPTION' '^libquadmath/'
        printf '%s\n' "The text of the GNU General Public License version 3 is in GPL-3.0.txt."
    } | to_crlf >"$dir/GCC-runtime-exception.txt"
    to_crlf </usr/share/common-licenses/GPL-3 >"$dir/GPL-3.0.txt"

    # winpthreads: the paragraphs of its folder in Debian's copyright file of mingw-w64 (its tests
    # are not shipped), and the texts of the licences they name.
    {
        printf '%s\n\n' "libwinpthread-1.dll is MinGW-w64's winpthreads library, from Debian's mingw-w64."
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /^Files: mingw-w64-libraries\/winpthreads\// && !/tests_pthread/ { print }
             /^License: (expat|BSD-3-clause)\n/ { print }' "$mingw_copyright"
    } | to_crlf >"$dir/winpthreads.txt"
    # The setup program and the uninstaller it writes are NSIS's code with pacetune's files.
    {
        printf '%s\n\n' "The setup program and its uninstaller, Uninstall.exe, are made with NSIS, from Debian's nsis."
        cat "$nsis_copyright"
    } | to_crlf >"$dir/NSIS.txt"

    grep -q 'Permission is hereby granted' "$dir/winpthreads.txt" ||
        die "found no expat licence text in $mingw_copyright."
    grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$dir/GCC-runtime-exception.txt" ||
        die "found no GCC Runtime Library Exception in $gcc_copyright."
}
