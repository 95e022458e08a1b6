; The Windows installer: Program Files\Tolvane with bin\ and share\tolvane\ as on Linux, so
; that the installed copy keeps its home in %APPDATA%\tolvane (session/HomeFolder.h), a
; Start-menu shortcut and an entry in Add/Remove Programs. The uninstaller removes what the
; installer put there and leaves the user's home folder alone.
;
; Built by the windows-installer target, which defines VERSION (11.6.5), PUBLISHER, STAGE (the
; folder holding the five files), ICON and OUTFILE.

Unicode true
; The programs are x86-64: so is the installer, which then sees 64-bit Program Files and the
; 64-bit registry without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane"

Name "Tolvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tolvane"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tolvane"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Tolvane ${VERSION} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\bin\tolvane.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\share\tolvane\readme.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Tolvane"
  ; The shortcut is for every user of the machine, as the programs are.
  SetShellVarContext all
  SetOutPath "$INSTDIR\bin"
  File "${STAGE}\tolvane.exe"
  File "${STAGE}\tolvane-cli.exe"
  SetOutPath "$INSTDIR\share\tolvane"
  File "${STAGE}\idents.lst"
  File "${STAGE}\readme.txt"
  File "${STAGE}\changelog.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetOutPath "$INSTDIR\bin"
  CreateShortcut "$SMPROGRAMS\Tolvane.lnk" "$INSTDIR\bin\tolvane.exe" "" "$INSTDIR\bin\tolvane.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tolvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bin\tolvane.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Add/Remove Programs reads it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ; File by file: a folder the user chose may hold more than this program, and the home folder
  ; (%APPDATA%\tolvane, or a TOLVANE_HOME) is the user's.
  Delete "$INSTDIR\bin\tolvane.exe"
  Delete "$INSTDIR\bin\tolvane-cli.exe"
  Delete "$INSTDIR\share\tolvane\idents.lst"
  Delete "$INSTDIR\share\tolvane\readme.txt"
  Delete "$INSTDIR\share\tolvane\changelog.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\share\tolvane"
  RMDir "$INSTDIR\share"
  RMDir "$INSTDIR\bin"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tolvane.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
