# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What a Windows user downloads, made from the deploy folder: the Windows Installer package (an
# MSI built with Debian's wixl, from packaging/windows/pacetune.wxs), the setup program with
# pages (built with Debian's NSIS, from packaging/windows/pacetune.nsi) and a portable zip.
# Source it after scripts/lib/common.sh.

# Windows Installer knows every version of the program as the same product by this code, and
# upgrades in place by it: it must never change.
WINDOWS_UPGRADE_CODE=63B1F398-F019-48E3-AF20-FF6F289C125C
# The setup program's key under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall (the
# MSI's is its product code): the MSI looks for it, so it must never change either.
WINDOWS_SETUP_KEY=pacetune
# Windows runs the Linux program of this folder only under Wine, which sets WINECONFIGDIR in the
# environment of every program it starts; both installers put the folder in only there.
WINDOWS_WINE_FOLDER=wine

# The version of project() as the configured build in $1 has it.
windows_build_version() {
    local version
    version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt")"
    [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
        die "found no version of the form 1.2.3 in $1/CMakeCache.txt (got '$version')."
    printf '%s\n' "$version"
}

# The product code of version $1: a name-based UUID of the upgrade code and the version, so that
# every build of one version is the same product to Windows Installer and a rebuild never shows
# up as a second entry beside the first.
windows_product_code() {
    python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), "pacetune " + sys.argv[2])).upper())' \
        "$WINDOWS_UPGRADE_CODE" "$1"
}

windows_msi_name() { printf 'pacetune-%s-x64.msi\n' "$1"; }
windows_setup_name() { printf 'pacetune-%s-setup-x64.exe\n' "$1"; }

# The link of type $2 (help, homepage) in the AppStream metainfo of the configured build in $1,
# which both installers show in Apps & features.
windows_build_link() {
    local link
    link="$(sed -n "s|^ *<url type=\"$2\">\(https://[^<]*\)</url>\$|\1|p" "$1"/resources/*.metainfo.xml)"
    [[ -n $link ]] || die "found no https link of type $2 in the metainfo of $1/resources."
    printf '%s\n' "$link"
}

# The file version of the Windows program or DLL $1 as Windows Installer writes it (1.2.3.4), or
# nothing when it carries no version resource (MinGW's runtime DLLs) or is no program.
windows_file_version() {
    [[ $1 == *.exe || $1 == *.dll ]] || return 0
    { x86_64-w64-mingw32-windres -J coff -O rc -i "$1" 2>/dev/null || true; } |
        sed -n 's/^ *FILEVERSION \([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)\r*$/\1.\2.\3.\4/p' |
        head -n 1
}
windows_zip_name() { printf 'pacetune-%s-windows-x64.zip\n' "$1"; }

# make_windows_msi DEPLOY_DIR BUILD_DIR VERSION OUTPUT_MSI
# Every file of the deploy folder goes in, as wixl-heat lists the folder; pacetune.exe itself is
# in pacetune.wxs with its shortcut. wixl finds sources only by paths relative to its working
# folder, so it runs in the deploy folder's parent. Then msibuild writes what wixl cannot: the
# version of every file that has one into the File table, and the condition of the Wine folder's
# component.
make_windows_msi() {
    local deploy="$1" build="$2" version="$3" output="$4"
    local parent base work help about
    parent="$(cd "$(dirname "$deploy")" && pwd)"
    base="$(basename "$deploy")"
    [[ -f $deploy/pacetune.exe ]] || die "no pacetune.exe in $deploy to package."
    help="$(windows_build_link "$build" help)"
    about="$(windows_build_link "$build" homepage)"
    work="$(mktemp -d)"
    # A failure inside the subshell leaves the work folder behind for a look.
    (
        cd "$parent" || exit 1
        find "$base" -type f | LC_ALL=C sort |
            wixl-heat --prefix "$base/" --exclude pacetune.exe --win64 \
                --directory-ref INSTALLDIR --component-group DeployFiles --var var.DeployDir \
                >"$work/files.wxs" || exit 1
        wixl --arch x64 \
            -D "Version=$version" \
            -D "ProductCode=$(windows_product_code "$version")" \
            -D "UpgradeCode=$WINDOWS_UPGRADE_CODE" \
            -D "SetupKey=$WINDOWS_SETUP_KEY" \
            -D "HelpLink=$help" -D "AboutLink=$about" \
            -D "DeployDir=$base" \
            -D "IconFile=$(realpath --relative-to="$parent" "$REPO_ROOT/resources/pacetune.ico")" \
            -D Win64=yes \
            -o "$work/package.msi" \
            "$REPO_ROOT/packaging/windows/pacetune.wxs" "$work/files.wxs" || exit 1
    ) || die "wixl could not build the installer; its sources are in $work."

    # The File ids with their sources, as "ID<TAB>PATH in the deploy folder".
    local sources queries=() id path file_version wine_components=0
    sources="$(sed -n "s|.*<File Id=\"\([^\"]*\)\".*Source=\"\\\$(var.DeployDir)/\([^\"]*\)\".*|\1\t\2|p" "$work/files.wxs")"
    sources+=$'\nPacetuneExe\tpacetune.exe'
    while IFS=$'\t' read -r id path; do
        [[ -f $deploy/$path ]] || die "wixl-heat lists $path, which is not in $deploy ($work)."
        file_version="$(windows_file_version "$deploy/$path")"
        [[ -z $file_version ]] || queries+=(-q "UPDATE File SET Version = '$file_version' WHERE File = '$id'")
        if [[ $path == "$WINDOWS_WINE_FOLDER"/* ]]; then
            queries+=(-q "UPDATE Component SET Condition = '%WINECONFIGDIR' WHERE Component = '$(msi_component_of "$work/package.msi" "$id")'")
            wine_components=$((wine_components + 1))
        fi
    done <<<"$sources"
    [[ $wine_components -gt 0 || ! -d $deploy/$WINDOWS_WINE_FOLDER ]] ||
        die "found no component of the folder $WINDOWS_WINE_FOLDER in $work/files.wxs."
    msibuild "$work/package.msi" "${queries[@]}" ||
        die "msibuild could not write the file versions and conditions into $work/package.msi."
    mv "$work/package.msi" "$output" || die "cannot write $output."
    rm -rf "$work"
}

# The component of file $2 in the MSI $1.
msi_component_of() {
    msiinfo export "$1" File | tr -d '\r' | awk -F '\t' -v id="$2" '$1 == id { print $2 }'
}

# make_windows_setup DEPLOY_DIR BUILD_DIR VERSION OUTPUT_EXE
# The setup program: NSIS's pages around the deploy folder, listed file by file so that the
# uninstaller removes what the setup put in and nothing else of the folder the user chose.
make_windows_setup() {
    local deploy="$1" build="$2" version="$3" output work
    output="$(realpath -m "$4")"
    [[ -f $deploy/pacetune.exe ]] || die "no pacetune.exe in $deploy to package."
    work="$(mktemp -d)"
    # The install's lines of one folder of the deploy folder ("" for the top). $INSTDIR is NSIS's.
    # shellcheck disable=SC2016
    folder_lines() {
        local dir="$1" file
        printf 'SetOutPath "$INSTDIR%s"\n' "${dir:+\\${dir//\//\\}}"
        find "$deploy/$dir" -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort |
            while IFS= read -r file; do
                printf 'File "%s"\n' "$deploy/${dir:+$dir/}$file"
            done
    }
    local dir file
    : >"$work/wine-files.nsh"
    while IFS= read -r dir; do
        if [[ $dir == "$WINDOWS_WINE_FOLDER" ]]; then
            folder_lines "$dir" >>"$work/wine-files.nsh"
        else
            folder_lines "$dir"
        fi
    done < <(cd "$deploy" && find . -type d -printf '%P\n' | LC_ALL=C sort) >"$work/files.nsh"
    # shellcheck disable=SC2016
    {
        (cd "$deploy" && find . -type f -printf '%P\n' | LC_ALL=C sort) | while IFS= read -r file; do
            printf 'Delete "$INSTDIR\\%s"\n' "${file//\//\\}"
        done
        # The folders deepest first; RMDir leaves any that still hold something of the user's.
        (cd "$deploy" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r) | while IFS= read -r dir; do
            printf 'RMDir "$INSTDIR\\%s"\n' "${dir//\//\\}"
        done
    } >"$work/uninstall-files.nsh"
    makensis -V2 -NOCD -WX \
        "-DVERSION=$version" \
        "-DOUTPUT=$output" \
        "-DDEPLOY=$deploy" \
        "-DWORK=$work" \
        "-DWINE_FOLDER=$WINDOWS_WINE_FOLDER" \
        "-DSETUP_KEY=$WINDOWS_SETUP_KEY" \
        "-DUPGRADE_CODE={$WINDOWS_UPGRADE_CODE}" \
        "-DHELP_LINK=$(windows_build_link "$build" help)" \
        "-DABOUT_LINK=$(windows_build_link "$build" homepage)" \
        "-DICON=$REPO_ROOT/resources/pacetune.ico" \
        "$REPO_ROOT/packaging/windows/pacetune.nsi" >"$work/makensis.log" 2>&1 || {
        cat "$work/makensis.log" >&2
        die "makensis could not build the setup program; its sources are in $work."
    }
    rm -rf "$work"
}

# make_windows_zip DEPLOY_DIR VERSION OUTPUT_ZIP
# One folder named like the zip, holding the deploy folder as it stands.
make_windows_zip() {
    local deploy="$1" version="$2" output
    local work top
    output="$(realpath -m "$3")"
    top="$(basename "$(windows_zip_name "$version")" .zip)"
    work="$(mktemp -d)"
    cp -a "$deploy" "$work/$top" || die "cannot copy $deploy into $work."
    rm -f "$output"
    (cd "$work" && zip -q -r -X -9 "$output.part" "$top") || die "zip could not write $output."
    mv "$output.part" "$output" || die "cannot write $output."
    rm -rf "$work"
}
