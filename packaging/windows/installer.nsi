; The Windows installer: a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs, a Start menu entry, .hmly files opened by the
; editor with its icon, and an uninstaller listed in the system's settings.
; scripts/windows.sh runs makensis with VERSION, FILES_NSH (the list of the
; unpacked zip's files, as install and uninstall macros), ICON and OUT defined.
; The uninstaller removes exactly those files, so a folder the user chose that
; held files of its own keeps them.
; A 64-bit installer for a 64-bit program (it also runs under a 64-bit-only Wine).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"

!define NAME "Hanamori Layout"
!define EXE "hanamori-layout.exe"
!define PROGID "HanamoriLayout.Document"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\HanamoriLayout"

Name "${NAME}"
OutFile "${OUT}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

!include "${FILES_NSH}"

LangString NOT_EMPTY ${LANG_JAPANESE} "$INSTDIR には他のファイルがあります。このフォルダーにインストールしますか？（アンインストールではインストールしたファイルだけが削除されます）"
LangString NOT_EMPTY ${LANG_ENGLISH} "$INSTDIR already holds other files. Install into this folder anyway? (Uninstalling removes only the files installed here.)"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileDescription" "${NAME} installer"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "LegalCopyright" "2026 Hanamori Layout developers, GPL-3+"

; A folder that holds files but none of ours is another program's or the
; user's: install there only when the user says so (a silent install was
; asked for that folder by name).
Function CheckFolder
  IfFileExists "$INSTDIR\uninstall.exe" done
  FindFirst $0 $1 "$INSTDIR\*"
  loop:
    StrCmp $1 "" empty
    StrCmp $1 "." next
    StrCmp $1 ".." next
    FindClose $0
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "$(NOT_EMPTY)" /SD IDYES IDYES done
    Abort
  next:
    FindNext $0 $1
    Goto loop
  empty:
    FindClose $0
  done:
FunctionEnd

Section "Install"
  SetShellVarContext current
  Call CheckFolder
  SetOutPath "$INSTDIR"
  !insertmacro HM_INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  ; .hmly: opened by the editor, shown with its icon (the user's own classes).
  WriteRegStr HKCU "Software\Classes\.hmly" "" "${PROGID}"
  WriteRegStr HKCU "Software\Classes\${PROGID}" "" "${NAME} 文書"
  WriteRegStr HKCU "Software\Classes\${PROGID}\DefaultIcon" "" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1

  ; The Explorer shows the new icon without a sign-out.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${NAME}.lnk"
  ; Only our own class: another program may have taken .hmly since.
  ReadRegStr $0 HKCU "Software\Classes\.hmly" ""
  StrCmp $0 "${PROGID}" 0 +2
    DeleteRegKey HKCU "Software\Classes\.hmly"
  DeleteRegKey HKCU "Software\Classes\${PROGID}"
  DeleteRegKey HKCU "${UNINST_KEY}"
  ; What the installer put there, and the folders if nothing else is left.
  !insertmacro HM_UNINSTALL_FILES
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
