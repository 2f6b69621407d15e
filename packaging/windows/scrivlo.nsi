; SPDX-License-Identifier: GPL-3.0-or-later
; Scrivlo's installer for Windows x86-64, made by scripts/windows (stage
; installer) with Debian's makensis:
;   makensis -DVERSION=1.1 -DFILES=<folder> -DLISTS=<folder> \
;            -DBLANK_DB=<scrivlo-blank.mdb> -DLICENSE=<LICENSE> \
;            -DOUTFILE=<Scrivlo-1.1-setup.exe> scrivlo.nsi
; FILES holds what goes into the program's folder (the programs, their DLLs,
; Qt's plugins in platforms\ and styles\, scrivlo.ico); LISTS the two lists
; that the stage writes from it: install_files.nsh (the File lines) and
; uninstall_files.nsh (a Delete line for each of those files, then the
; subfolders).
;
; It installs, for every user of the computer:
;   - the program's folder, $PROGRAMFILES64\Scrivlo, writable by the
;     administrators only;
;   - scrivlo.conf there, naming the journal, unless one is there already (an
;     administrator's settings are kept, also on uninstallation);
;   - the journal's folder, C:\ProgramData\Scrivlo, where every user of the
;     computer may create and change files (the journal and SQLite's
;     temporary files beside it), and a blank journal scrivlo.mdb in it
;     only when it holds none (in any letter case);
;   - the Start-menu entry "Scrivlo", and the uninstaller, registered in the
;     list of installed programs.
; The uninstaller removes exactly the files that were installed, one by one,
; and the Start-menu entry; it never touches the journal's folder, nor a
; journal anywhere.

Unicode true
Target amd64-unicode
RequestExecutionLevel admin
ManifestSupportedOS all
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Scrivlo"
; Known well-known identifiers, the same in every language of Windows.
!define SID_USERS "*S-1-5-32-545"
!define SID_ADMINISTRATORS "*S-1-5-32-544"
!define SID_SYSTEM "*S-1-5-18"

Name "Scrivlo"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Scrivlo"
BrandingText "Scrivlo ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "Scrivlo"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Scrivlo ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "Quenwick Software"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ICON "${FILES}/scrivlo.ico"
!define MUI_UNICON "${FILES}/scrivlo.ico"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var JournalFolder

; Everything for all users, in the 64-bit views of the registry and of the
; file system.
!macro ForAllUsers
    SetShellVarContext all
    SetRegView 64
!macroend

Function .onInit
    !insertmacro ForAllUsers
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
        MessageBox MB_ICONSTOP "Scrivlo can only be installed by an administrator of this computer." /SD IDOK
        Quit
    ${EndIf}
    ; An update goes where the program already is.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
FunctionEnd

; The journal's folder: made when missing, made the administrators' own,
; then opened to every user of the computer (modify on what is in it). A
; folder of that name that is a link (a junction or a symbolic link, which
; any user could have made there beforehand) is refused: the rights would go
; to its target, and the journal would be written there.
Function MakeJournalFolder
    StrCpy $JournalFolder "$APPDATA\Scrivlo"
    ${If} ${FileExists} "$JournalFolder"
    ${AndIfNot} ${FileExists} "$JournalFolder\*.*"
        MessageBox MB_ICONSTOP "$JournalFolder is a file, where the journal's folder should be. Move it away, then run the installation again." /SD IDOK
        Abort
    ${EndIf}
    CreateDirectory "$JournalFolder"
    ; Any user may make a folder in ProgramData, so this one may have been
    ; made by a user, who could then rename it or change who may use it.
    ; First it becomes the administrators' own, with permissions set here
    ; alone: the system and the administrators have every right; the users
    ; may list it and add files and folders to it, but not rename or remove
    ; it, and may change what is in it (the journal, its rollback file). /L
    ; acts on a link itself, never on what it leads to.
    nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$JournalFolder" /setowner ${SID_ADMINISTRATORS} /L'
    Pop $0
    ${If} $0 == 0
        nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$JournalFolder" /inheritance:r /grant:r ${SID_SYSTEM}:(OI)(CI)F ${SID_ADMINISTRATORS}:(OI)(CI)F ${SID_USERS}:(RX,WD,AD) ${SID_USERS}:(OI)(CI)(IO)M /L'
        Pop $0
    ${EndIf}
    ; Only now, with nobody else able to swap it, is the folder checked: a
    ; link to another folder is never written through.
    ${GetFileAttributes} "$JournalFolder" "REPARSE_POINT" $1
    ${If} $1 == 1
        MessageBox MB_ICONSTOP "The journal's folder $JournalFolder is a link to another folder. Remove the link, then run the installation again." /SD IDOK
        Abort
    ${EndIf}
    ${If} $0 != 0
        MessageBox MB_ICONEXCLAMATION "The users of this computer could not be allowed to write in $JournalFolder (icacls: $0). Until they are, only administrators can keep their journal there." /SD IDOK
    ${EndIf}
FunctionEnd

; A blank journal, only when the folder holds no scrivlo.mdb in any letter
; case (StrCmp compares without case); an existing journal is never touched.
Function PlaceBlankJournal
    FindFirst $0 $1 "$JournalFolder\*"
    ${DoWhile} $1 != ""
        ${If} $1 == "scrivlo.mdb"
            FindClose $0
            DetailPrint "Keeping the journal $JournalFolder\$1"
            Return
        ${EndIf}
        FindNext $0 $1
    ${Loop}
    FindClose $0
    SetOutPath "$JournalFolder"
    SetOverwrite off
    File "/oname=scrivlo.mdb" "${BLANK_DB}"
    SetOverwrite on
FunctionEnd

; scrivlo.conf beside the program, naming the journal, unless there is one.
; The path is written as Windows writes paths; the program takes a path with
; backslashes as written.
Function WriteSettings
    ${If} ${FileExists} "$INSTDIR\scrivlo.conf"
        DetailPrint "Keeping the existing settings $INSTDIR\scrivlo.conf"
        Return
    ${EndIf}
    FileOpen $0 "$INSTDIR\scrivlo.conf" w
    FileWrite $0 "; Scrivlo's settings, read from the program's folder.$\r$\n"
    FileWrite $0 "[database]$\r$\n"
    FileWrite $0 "; The shared database file: an absolute path, or one relative to the$\r$\n"
    FileWrite $0 "; program's folder ($INSTDIR).$\r$\n"
    FileWrite $0 "file=$JournalFolder\scrivlo.mdb$\r$\n"
    FileWrite $0 "; For several computers, a journal on a PostgreSQL server instead of the$\r$\n"
    FileWrite $0 "; file (then the file is not used): a libpq connection URI. Every user can$\r$\n"
    FileWrite $0 "; read this file: an address with a password is refused. The password$\r$\n"
    FileWrite $0 "; belongs in each person's own %APPDATA%\postgresql\pgpass.conf.$\r$\n"
    FileWrite $0 ";server=postgresql://journal@db.example/scrivlo$\r$\n"
    FileClose $0
FunctionEnd

Section "Scrivlo"
    SetOutPath "$INSTDIR"
    !include "${LISTS}/install_files.nsh"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    Call MakeJournalFolder
    Call PlaceBlankJournal
    Call WriteSettings

    CreateShortcut "$SMPROGRAMS\Scrivlo.lnk" "$INSTDIR\scrivlo.exe" "" "$INSTDIR\scrivlo.ico" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Scrivlo"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quenwick Software"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\scrivlo.ico"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
    !insertmacro ForAllUsers
FunctionEnd

; Only the installed files, one by one, and the folders they leave empty: a
; journal or settings file that an administrator put in the program's folder
; stays, and with it the folder.
Section "Uninstall"
    Delete "$SMPROGRAMS\Scrivlo.lnk"
    !include "${LISTS}/uninstall_files.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
