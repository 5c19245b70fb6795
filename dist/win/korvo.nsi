; The setup program of Korvo for Windows (Debian's nsis: makensis).
;
;   makensis -DVERSION=1.0.0 -DSTAGE=folder -DICON=korvo.ico -DOUTFILE=setup.exe korvo.nsi
;
; STAGE holds what the zip holds: korvo.exe, Keys.txt, README.txt and
; LICENSE.txt. For one user by default, with no administrator rights, into
; %LOCALAPPDATA%\Programs\Korvo; for every user ("/AllUsers", or the choice
; on the first page) into Program Files, which asks for them. "/S" is
; silent. The uninstaller removes the program, its shortcut and its entry,
; and leaves the player's settings and scores in %APPDATA%\Korvo.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; No file times stored: the same files give the same setup program.
SetDateSave off
RequestExecutionLevel user
ManifestDPIAware true
!ifdef SIGN
; The uninstaller is written by makensis itself: signed as it is made.
!uninstfinalize '${SIGN}'
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define APP "Korvo"
!define PUBLISHER "the Korvo developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvo"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
BrandingText "${APP} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT licence"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\korvo.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

Var AllUsers        ; 1: for every user
Var ForMe
Var ForAll

Page custom ChooseUsers LeaveUsers
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; ---- for whom ----

!macro ForEveryUser
    SetShellVarContext all
    StrCpy $AllUsers 1
!macroend

!macro ForThisUser
    SetShellVarContext current
    StrCpy $AllUsers 0
!macroend

; Every user's install needs an administrator: asked for by starting the
; setup program again elevated, or, when silent, refused with code 740
; (ERROR_ELEVATION_REQUIRED) so that a script sees it.
Function NeedAdmin
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 == "Admin"
        Return
    ${EndIf}
    ${If} ${Silent}
        SetErrorLevel 740
        Quit
    ${EndIf}
    ExecShell "runas" "$EXEPATH" "/AllUsers"
    Quit
FunctionEnd

Function .onInit
    !insertmacro ForThisUser
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/AllUsers" $R1
    ${IfNot} ${Errors}
        !insertmacro ForEveryUser
        Call NeedAdmin
        StrCpy $INSTDIR "$PROGRAMFILES64\${APP}"
    ${EndIf}
FunctionEnd

Function ChooseUsers
    !insertmacro MUI_HEADER_TEXT "Install ${APP} ${VERSION}" "For whom should ${APP} be installed?"
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateRadioButton} 0 10u 100% 12u "Only for me (no administrator rights needed)"
    Pop $ForMe
    ${NSD_CreateRadioButton} 0 30u 100% 12u "For everyone who uses this computer (asks for administrator rights)"
    Pop $ForAll
    ${NSD_CreateLabel} 0 55u 100% 40u "Your settings and scores are kept in your own %APPDATA%\${APP} folder either way; uninstalling leaves them there."
    Pop $0
    ${If} $AllUsers == 1
        ${NSD_Check} $ForAll
    ${Else}
        ${NSD_Check} $ForMe
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function LeaveUsers
    ${NSD_GetState} $ForAll $0
    ${If} $0 == ${BST_CHECKED}
    ${AndIf} $AllUsers != 1
        !insertmacro ForEveryUser
        Call NeedAdmin
        StrCpy $INSTDIR "$PROGRAMFILES64\${APP}"
    ${ElseIf} $0 != ${BST_CHECKED}
    ${AndIf} $AllUsers == 1
        !insertmacro ForThisUser
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${APP}"
    ${EndIf}
FunctionEnd

; ---- install ----

Section "Korvo"
    SetOutPath "$INSTDIR"
    File "${STAGE}/korvo.exe"
    File "${STAGE}/Keys.txt"
    File "${STAGE}/README.txt"
    File "${STAGE}/LICENSE.txt"
    ; Also the sign of an installed copy: korvo.exe with it beside keeps the
    ; player's files in %APPDATA%\Korvo, wherever it was installed.
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\korvo.exe" "" "$INSTDIR\korvo.exe" 0

    ; Settings > Apps (Apps & features): HKCU for one user, HKLM for all.
    ${If} $AllUsers == 1
        StrCpy $0 '"$INSTDIR\uninstall.exe" /AllUsers'
    ${Else}
        StrCpy $0 '"$INSTDIR\uninstall.exe"'
    ${EndIf}
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\korvo.exe",0'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" "$0"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" "$0 /S"
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    SectionGetSize 0 $1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $1
SectionEnd

; ---- uninstall ----

Function un.onInit
    SetShellVarContext current
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/AllUsers" $R1
    ${IfNot} ${Errors}
        SetShellVarContext all
    ${EndIf}
FunctionEnd

; Only what the setup program put there: the player's Korvo.Cfg and the
; rest stay, in %APPDATA%\Korvo, or beside the exe if a copy kept them
; there (the folder then stays too).
Section "Uninstall"
    Delete "$SMPROGRAMS\${APP}.lnk"
    Delete "$INSTDIR\korvo.exe"
    Delete "$INSTDIR\Keys.txt"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
