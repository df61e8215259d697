; The Windows installer, korvavesk-<version>-setup.exe, built by scripts/windows-installer with
; Debian's makensis from the files `cmake --install` puts in a staging folder:
;   makensis -DVERSION=x.y.z -DSTAGE=<folder> -DOUTFILE=<setup.exe> -DFILES=<files.nsh>
;            -DREMOVE=<remove.nsh> [-DDASHBOARD] [-DGUIDE] installer.nsi
; FILES holds a `File` line for every staged file and REMOVE the matching `Delete` lines, so the
; uninstaller removes exactly what was installed: a folder the user put inside the program's folder
; (a companion directory, say) survives it.
;
; Per user, without administrator rights: the program goes into the user's own programs folder, the
; Start-menu entries, the logon entry and the Apps & features entry into the user's profile and HKCU.
; The companion directory is never created or removed here: `pair` creates it private.
;
; Silent use: `setup.exe /S` installs with the logon entry, `/S /NOLOGON` without it;
; `uninstall.exe /S` removes everything installed.

; A 64-bit installer for a 64-bit program: it runs under wine64 as on Windows x64.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Korva Vesk"
!define PUBLISHER "Korva"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvaVesk"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Korva Vesk"
; The companion directory the shortcut and the logon entry name: one per user, outside the program's
; folder, so neither an update nor the uninstaller touches it.
!define COMPANION_DIR "$LOCALAPPDATA\Korva Vesk\companion"
!define DASHBOARD_ARGUMENTS '--data-dir "${COMPANION_DIR}" --open'
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 Korva"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef DASHBOARD
  !define MUI_FINISHPAGE_RUN
  !define MUI_FINISHPAGE_RUN_FUNCTION OpenDashboard
  !define MUI_FINISHPAGE_RUN_TEXT "Open the Korva Vesk dashboard"
  !define MUI_FINISHPAGE_RUN_NOTCHECKED
!endif
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Korva Vesk (required)" SectionProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${MENU_FOLDER}"
  !ifdef DASHBOARD
    CreateShortcut "${MENU_FOLDER}\Korva Vesk dashboard.lnk" "$INSTDIR\korvavesk-dashboard.exe" \
      '${DASHBOARD_ARGUMENTS}' "" "" SW_SHOWNORMAL "" "Open the Korva Vesk dashboard in your browser"
  !endif
  !ifdef GUIDE
    CreateShortcut "${MENU_FOLDER}\Korva Vesk user guide.lnk" "$INSTDIR\USER-GUIDE.txt"
  !endif
  CreateShortcut "${MENU_FOLDER}\Read me.lnk" "$INSTDIR\README.txt"

  ; Apps & features (per user).
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvavesk.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!ifdef DASHBOARD
; The dashboard at logon, through the user's Run key: it runs `korvavesk run --desktop`, whose loop
; outlives every wallet failure (docs/WINDOWS.md says why this and not a scheduled task). The command
; line names only programs and the companion directory; the page's token reaches the browser through
; a private file.
Section "Start the dashboard when I sign in" SectionLogon
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\korvavesk-dashboard.exe" ${DASHBOARD_ARGUMENTS}'
SectionEnd
!endif

!ifdef DASHBOARD
Function OpenDashboard
  Exec '"$INSTDIR\korvavesk-dashboard.exe" ${DASHBOARD_ARGUMENTS}'
FunctionEnd
!endif

Function .onInit
  !ifdef DASHBOARD
    ; /NOLOGON: a silent install without the logon entry.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/NOLOGON" $1
    ${IfNot} ${Errors}
      SectionSetFlags ${SectionLogon} 0
    ${EndIf}
  !endif
FunctionEnd

Section "Uninstall"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  Delete "${MENU_FOLDER}\Korva Vesk dashboard.lnk"
  Delete "${MENU_FOLDER}\Korva Vesk user guide.lnk"
  Delete "${MENU_FOLDER}\Read me.lnk"
  RMDir "${MENU_FOLDER}"
  !include "${REMOVE}"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: only empty folders go, so nothing the user kept here is lost.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
