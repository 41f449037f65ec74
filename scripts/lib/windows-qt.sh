# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Qt for Windows, cross-built with mingw-w64 from Debian's own qt6-base source, so that its
# version matches the host Qt whose moc, rcc and uic the cross build uses. Built once per
# machine into a cache folder keyed on the version and the build flags.
# Source it after scripts/lib/common.sh.

WINDOWS_QT_VERSION=6.4.2
WINDOWS_TOOLCHAIN="$REPO_ROOT/cmake/mingw-w64-x86_64.cmake"

# The program needs Core, Gui, Widgets and Test with the windows platform plugin; everything
# else is left out to shorten the build. The XPM reader (needed by drag and drop) and Direct2D
# (needed by the DirectWrite fonts of the platform plugin) stay; the Direct2D platform plugin,
# which compiles the windows one a second time, does not. The
# bundled image and font libraries keep configure from picking up the Linux ones. Debian's
# tarball lacks the Wintab header, hence no tablets.
# The windows are made of labels, line edits, push buttons, a tab bar and message boxes in the
# Fusion style, which is built into Qt; the other widgets and dialogs and the style plugin are left
# out. The item views stay: the styles need their headers.
# Accessibility, the context menu of the line edits, tool tips and drag and drop stay, and so do
# QMainWindow and QMenuBar, which Qt's own compatibility code includes.
WINDOWS_QT_FLAGS=(
    -xplatform win32-g++ -qt-host-path /usr
    -release -shared -nomake examples -nomake tests -no-pch
    -no-opengl -no-dbus -no-icu -no-fontconfig
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre
    -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-concurrent
    -no-feature-xml -no-feature-tabletevent
    -no-feature-vulkan -no-feature-imageformat_ppm
    -no-feature-imageformat_xbm -no-feature-direct2d1_1 -no-feature-style-windowsvista
    -no-feature-fontcombobox
    -no-feature-graphicsview -no-feature-textedit -no-feature-calendarwidget -no-feature-mdiarea
    -no-feature-statusbar -no-feature-sizegrip
    -no-feature-splitter -no-feature-toolbox -no-feature-dial -no-feature-lcdnumber
    -no-feature-keysequenceedit -no-feature-commandlinkbutton -no-feature-splashscreen
    -no-feature-scroller -no-feature-columnview -no-feature-undoview -no-feature-datawidgetmapper
    -no-feature-filedialog -no-feature-fontdialog -no-feature-colordialog -no-feature-inputdialog
    -no-feature-progressdialog -no-feature-errormessage -no-feature-wizard
    -no-feature-textodfwriter -no-feature-textmarkdownreader -no-feature-textmarkdownwriter
    -no-feature-pdf -no-feature-movie -no-feature-sessionmanager -no-feature-undostack
    -no-feature-systemtrayicon -no-feature-sharedmemory -no-feature-systemsemaphore
)

# The cache folder: the version plus a digest of the flags and the toolchain file (without its
# comments), so that a change to either builds a fresh Qt beside the old one.
windows_qt_prefix() {
    local key
    key="$({
        printf '%s\n' "$WINDOWS_QT_VERSION" "${WINDOWS_QT_FLAGS[@]}"
        grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$WINDOWS_TOOLCHAIN"
    } | sha256sum | cut -c1-12)"
    printf '%s/pacetune/qt6-mingw-%s-%s' "${XDG_CACHE_HOME:-$HOME/.cache}" "$WINDOWS_QT_VERSION" "$key"
}

# One deb-src line per suite of the machine's own Debian sources (the main archive only),
# written for a private apt configuration that leaves the machine's one alone.
windows_qt_source_line() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -r $file ]] || continue
        awk '
            function flush() {
                if (uris ~ /debian\/?$/ && types ~ /deb/ && suite != "") {
                    printf "deb-src%s %s %s %s\n", (signed != "" ? " [signed-by=" signed "]" : ""), uris, suite, comps
                    found = 1
                }
                types = uris = suite = comps = signed = ""
            }
            /^[[:space:]]*$/ { flush(); next }
            /^Types:/ { types = $2 }
            /^URIs:/ { uris = $2 }
            /^Suites:/ { suite = $2 }
            /^Components:/ { $1 = ""; sub(/^ /, ""); comps = $0 }
            /^Signed-By:/ { signed = $2 }
            END { flush(); exit found ? 0 : 1 }
        ' "$file" && return 0
    done
    # One-line format (/etc/apt/sources.list): reuse the first "deb" line of the main archive.
    local line
    line="$(grep -hE '^deb[[:space:]].*debian/?[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        grep -v security | head -n 1)" || true
    [[ -n $line ]] || return 1
    printf '%s\n' "deb-src${line#deb}"
}

# Downloads and unpacks qt6-base into $1 (a work folder) and prints the source folder.
windows_qt_fetch_source() {
    local work="$1" apt_dir="$1/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
    windows_qt_source_line >"$apt_dir/sources.list" ||
        die "found no Debian archive in /etc/apt/sources.list.d/*.sources or /etc/apt/sources.list to take qt6-base's source from."
    local apt_opts=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/parts"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "Debug::NoLocking=1"
        -o "APT::Sandbox::User=root"
    )
    say "Fetching the qt6-base source (private apt configuration in $apt_dir)" >&2
    apt-get "${apt_opts[@]}" update >&2 || die "apt-get update for the qt6-base source failed."
    # The host Qt's exact Debian version when the archive still has it.
    local host_version
    host_version="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)"
    (
        cd "$work" || exit 1
        apt-get "${apt_opts[@]}" source --only-source "qt6-base${host_version:+=$host_version}" >&2 ||
            apt-get "${apt_opts[@]}" source --only-source qt6-base >&2
    ) || die "apt-get source qt6-base failed."
    local dir
    dir="$(find "$work" -maxdepth 1 -type d -name "qt6-base-$WINDOWS_QT_VERSION*" | head -n 1)"
    [[ -n $dir && -x $dir/configure ]] || die "the qt6-base source did not unpack into $work."
    local upstream
    upstream="$(sed -n 's/^set(QT_REPO_MODULE_VERSION "\(.*\)")/\1/p' "$dir/.cmake.conf")"
    [[ $upstream == "$WINDOWS_QT_VERSION" ]] ||
        die "the archive's qt6-base is version ${upstream:-unknown}, not $WINDOWS_QT_VERSION like the host tools."
    printf '%s\n' "$dir"
}

# What Qt's source says of itself, kept beside the Qt build: its licence texts, the notices of
# the parts it bundles and the Debian version of the source. Made from the source in $2 into $1.
windows_qt_write_notices() {
    local out="$1" src="$2"
    if ! mkdir -p "$out" ||
        ! cp "$src/LICENSES/LGPL-3.0-only.txt" "$src/LICENSES/GPL-3.0-only.txt" "$out/" ||
        ! python3 "$REPO_ROOT/scripts/lib/qt-notices.py" "$src" "$out/third-party.txt" ||
        ! dpkg-parsechangelog -l "$src/debian/changelog" -S Version >"$out/debian-version"; then
        die "cannot write Qt's notices from its source $src into $out."
    fi
    [[ -s $out/debian-version ]] || die "no Debian version in $src/debian/changelog."
}

# Prints the folder of Qt's notices for the Qt build of windows_qt_prefix, fetching the source
# once if the build left none (a build made before the notices were kept).
ensure_windows_qt_notices() {
    local out
    out="$(windows_qt_prefix)/source-notices"
    if [[ ! -s $out/debian-version ]]; then
        local work
        work="$(mktemp -d)"
        windows_qt_write_notices "$out.part" "$(windows_qt_fetch_source "$work")"
        rm -rf "$out" "$work"
        mv "$out.part" "$out" || die "cannot write $out."
    fi
    printf '%s\n' "$out"
}

# Builds Qt into the cache folder unless it is there already; prints the folder.
ensure_windows_qt() {
    local prefix
    prefix="$(windows_qt_prefix)"
    if [[ -f $prefix/.complete ]]; then
        printf '%s\n' "$prefix"
        return 0
    fi
    local work="$prefix.work"
    rm -rf "$work" "$prefix"
    mkdir -p "$work"
    local src
    src="$(windows_qt_fetch_source "$work")"
    local jobs="${WINDOWS_QT_JOBS:-$(build_jobs)}"
    say "Building Qt $WINDOWS_QT_VERSION for Windows into $prefix with $jobs jobs (once per machine)" >&2
    mkdir -p "$work/build"
    (
        cd "$work/build" || exit 1
        "$src/configure" -prefix "$prefix" "${WINDOWS_QT_FLAGS[@]}" -- \
            -G Ninja "-DCMAKE_TOOLCHAIN_FILE=$WINDOWS_TOOLCHAIN" \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake &&
            cmake --build . --parallel "$jobs" &&
            cmake --install .
    ) >&2 || die "the Qt build for Windows failed; its log is above, its files in $work."
    windows_qt_write_notices "$prefix/source-notices" "$src"
    touch "$prefix/.complete"
    rm -rf "$work"
    printf '%s\n' "$prefix"
}
