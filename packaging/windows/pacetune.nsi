; SPDX-License-Identifier: MIT
; The setup program of pacetune, pacetune-VERSION-setup-x64.exe, built by Debian's NSIS through
; make_windows_setup (scripts/lib/windows-installer.sh), which defines VERSION, OUTPUT, DEPLOY
; (the deploy folder), WORK (where it wrote the file lists files.nsh, wine-files.nsh and
; uninstall-files.nsh), WINE_FOLDER, SETUP_KEY, UPGRADE_CODE (the MSI's), HELP_LINK, ABOUT_LINK
; and ICON.
;
; Pages: welcome, the licence, the folder, the progress and a finish page that can start the
; program. One entry in Apps & features whichever way the program came: the setup removes an
; installed MSI of the program (found by its upgrade code) or an earlier setup's install before it
; puts its own files in, and refuses to go over a newer version; the MSI refuses to go over the
; setup's install (pacetune.wxs).

Unicode true
Target amd64-unicode
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include WinVer.nsh
!include x64.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define PRODUCT "Linkpace 2000"
!define PUBLISHER "Orbelle Software"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${SETUP_KEY}"
!define NEWER_INSTALLED "A newer version of ${PRODUCT} is already installed."

Name "${PRODUCT}"
OutFile "${OUTPUT}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 1999 ${PUBLISHER}. MIT License."
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
; The progress page stays until Next, so that the user sees what was done.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_FINISHPAGE_RUN "$INSTDIR\pacetune.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${DEPLOY}\licenses\pacetune.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The product code of an installed MSI of the program, and the folder of an earlier setup's
; install; empty when there is none.
Var MsiProduct
Var SetupFolder

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} needs a 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    ${IfNot} ${AtLeastWin10}
        MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} needs Windows 10 or later." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64

    ; An MSI of the program: Windows Installer knows every version by the one upgrade code.
    StrCpy $MsiProduct ""
    System::Call 'msi::MsiEnumRelatedProductsW(w "${UPGRADE_CODE}", i 0, i 0, w .r0) i .r1'
    ${If} $1 == 0
        StrCpy $MsiProduct $0
        System::Call 'msi::MsiGetProductInfoW(w "$MsiProduct", w "VersionString", w .r2, *i ${NSIS_MAX_STRLEN}) i .r1'
        ${If} $1 == 0
            ${VersionCompare} $2 "${VERSION}" $3
            ${If} $3 == 1
                MessageBox MB_ICONSTOP|MB_OK "${NEWER_INSTALLED}" /SD IDOK
                Abort
            ${EndIf}
        ${EndIf}
    ${EndIf}

    ; An earlier install of this setup: it goes over it, into the same folder unless the user
    ; picks another.
    ReadRegStr $SetupFolder HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $SetupFolder != ""
        ReadRegStr $2 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
        ${VersionCompare} $2 "${VERSION}" $3
        ${If} $3 == 1
            MessageBox MB_ICONSTOP|MB_OK "${NEWER_INSTALLED}" /SD IDOK
            Abort
        ${EndIf}
        StrCpy $INSTDIR $SetupFolder
    ${EndIf}
FunctionEnd

; Stops the install with a message that says what failed; in a silent install the exit code
; tells it.
!macro FailWith text
    MessageBox MB_ICONSTOP|MB_OK "${text}" /SD IDOK
    DetailPrint "${text}"
    SetErrorLevel 2
    Abort "${text}"
!macroend

Section "Install"
    SetShellVarContext all
    SetRegView 64

    ${If} $MsiProduct != ""
        DetailPrint "Removing the installed Windows Installer package $MsiProduct"
        ExecWait '"$SYSDIR\msiexec.exe" /x $MsiProduct /qn /norestart' $0
        ; 3010: removed, and Windows asks for a restart.
        ${If} $0 == 3010
            SetRebootFlag true
        ${ElseIf} $0 != 0
            !insertmacro FailWith "Cannot remove the installed Windows Installer package of ${PRODUCT} (msiexec exit code $0). Remove it in Apps & features, then run this setup again."
        ${EndIf}
    ${EndIf}
    ${If} $SetupFolder != ""
        ${If} ${FileExists} "$SetupFolder\Uninstall.exe"
            DetailPrint "Removing the installed version from $SetupFolder"
            ; _? makes the uninstaller run in place, so that ExecWait waits for it.
            ExecWait '"$SetupFolder\Uninstall.exe" /S _?=$SetupFolder' $0
            ${If} $0 != 0
                !insertmacro FailWith "Cannot remove the installed version of ${PRODUCT} in $SetupFolder (exit code $0)."
            ${EndIf}
            Delete "$SetupFolder\Uninstall.exe"
            RMDir "$SetupFolder"
        ${EndIf}
    ${EndIf}

    ClearErrors
    !include "${WORK}\files.nsh"
    ; The Linux program that keeps the windows in place runs only under Wine, which sets
    ; WINECONFIGDIR for every program it starts.
    ReadEnvStr $0 WINECONFIGDIR
    ${If} $0 != ""
        !include "${WORK}\wine-files.nsh"
    ${EndIf}
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\pacetune.exe" "" "$INSTDIR\pacetune.exe" 0
    ${If} ${Errors}
        !insertmacro FailWith "Cannot write the program, its uninstaller or its shortcut into $INSTDIR."
    ${EndIf}

    ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pacetune.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "${HELP_LINK}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${ABOUT_LINK}"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${If} ${Errors}
        !insertmacro FailWith "Cannot write the entry of ${PRODUCT} in Apps & features."
    ${EndIf}
SectionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

; Takes the files the setup put in, by name, and the folders only when they are empty: the folder
; the user chose may hold files of their own.
Section "Uninstall"
    SetShellVarContext all
    !include "${WORK}\uninstall-files.nsh"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
