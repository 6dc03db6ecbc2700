; The Windows installer: the service, its tools, the substitute workers and
; kill into <base>\kvstgbstr\ (the service's working directory, so Windows
; finds the workers and kill beside the service), the folders <base>\files\
; and <base>\korvantis_php\log\, and the service itself, started
; automatically and again after a failure. The credentials file is written by
; the operator with kvscipher; the installer never writes it, and the
; uninstaller keeps it, the settings files and the log.
;
;   makensis -DVERSION=1.0.0 -DBIN_DIR=build-win/bin -DSOURCE_DIR=. \
;            -DOUT_FILE=kvstgbstr-1.0.0-setup.exe deploy/windows/kvstgbstr.nsi
;
; Silent: setup.exe /S [/D=C:\Korvantis], uninstall.exe /S.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
!include LogicLib.nsh
!include StrFunc.nsh
${StrStr}
${UnStrStr}

!define SERVICE KVSTGBSTR
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${SERVICE}"
!define SC_MANAGER_ALL_ACCESS 0xF003F
!define SERVICE_ALL_ACCESS 0xF01FF
!define SERVICE_CONFIG_PRESHUTDOWN_INFO 7
!define SERVICE_WIN32_OWN_PROCESS 0x10
!define SERVICE_AUTO_START 2
!define SERVICE_ERROR_NORMAL 1
!define ERROR_SERVICE_EXISTS 1073
!define PRESHUTDOWN_MS 60000

Name "KVSTGBSTR ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "C:\Korvantis"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Registers the service for automatic start as LocalSystem, or, when an
; earlier installation registered it, gives it this program and start type.
; A service deleted and created anew could stay marked for deletion while
; something holds it open, so it is changed instead. At a system shutdown the
; service hears of it first (preshutdown) and gets PRESHUTDOWN_MS for its
; ordered stop instead of a few seconds.
Function RegisterService
    StrCpy $5 '"$INSTDIR\kvstgbstr\KVSTGBSTR.EXE"'
    System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i ${SC_MANAGER_ALL_ACCESS}) p.r1 ?e'
    Pop $0
    ${If} $1 == 0
        Abort "The service control manager cannot be opened (error $0)."
    ${EndIf}
    System::Call 'advapi32::CreateServiceW(p r1, w "${SERVICE}", w "${SERVICE}", i ${SERVICE_ALL_ACCESS}, i ${SERVICE_WIN32_OWN_PROCESS}, i ${SERVICE_AUTO_START}, i ${SERVICE_ERROR_NORMAL}, w r5, p 0, p 0, p 0, p 0, p 0) p.r2 ?e'
    Pop $0
    ${If} $2 == 0
    ${AndIf} $0 == ${ERROR_SERVICE_EXISTS}
        System::Call 'advapi32::OpenServiceW(p r1, w "${SERVICE}", i ${SERVICE_ALL_ACCESS}) p.r2'
        System::Call 'advapi32::ChangeServiceConfigW(p r2, i ${SERVICE_WIN32_OWN_PROCESS}, i ${SERVICE_AUTO_START}, i ${SERVICE_ERROR_NORMAL}, w r5, p 0, p 0, p 0, p 0, p 0, w "${SERVICE}") i.r3 ?e'
        Pop $0
        ${If} $3 == 0
            System::Call 'advapi32::CloseServiceHandle(p r2)'
            StrCpy $2 0
        ${EndIf}
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r1)'
    ${If} $2 == 0
        Abort "The service ${SERVICE} could not be registered (error $0)."
    ${EndIf}
    System::Call '*(i ${PRESHUTDOWN_MS}) p.r3'
    System::Call 'advapi32::ChangeServiceConfig2W(p r2, i ${SERVICE_CONFIG_PRESHUTDOWN_INFO}, p r3) i.r4'
    ${If} $4 == 0
        DetailPrint "The preshutdown time of ${SERVICE} could not be set."
    ${EndIf}
    System::Free $3
    System::Call 'advapi32::CloseServiceHandle(p r2)'
FunctionEnd

; Stops the service, if there is one, and waits until it has stopped: its
; shutdown takes the 5-second pause, the checks and the stops of its workers,
; and a worker that hangs adds up to 10 seconds. Gives up after 120 seconds.
!macro STOP_SERVICE UN
Function ${UN}StopService
    nsExec::Exec '"$SYSDIR\sc.exe" stop ${SERVICE}'
    Pop $0
    StrCpy $1 0
    ${Do}
        nsExec::ExecToStack '"$SYSDIR\sc.exe" query ${SERVICE}'
        Pop $0
        Pop $2
        ${If} $0 != 0
            ${Break}  ; no such service
        ${EndIf}
        !if "${UN}" == "un."
            ${UnStrStr} $3 $2 "STOPPED"
        !else
            ${StrStr} $3 $2 "STOPPED"
        !endif
        ${If} $3 != ""
            ${Break}
        ${EndIf}
        IntOp $1 $1 + 1
        ${If} $1 > 240
            DetailPrint "${SERVICE} did not stop within 120 seconds"
            ${Break}
        ${EndIf}
        Sleep 500
    ${Loop}
FunctionEnd
!macroend
!insertmacro STOP_SERVICE ""
!insertmacro STOP_SERVICE "un."

Section "KVSTGBSTR"
    ; An older installation's service is stopped before its programs are
    ; replaced; its registration is kept and given the new program.
    Call StopService

    SetOutPath "$INSTDIR\kvstgbstr"
    File "${BIN_DIR}/KVSTGBSTR.EXE"
    File "${BIN_DIR}/DEV_ORACLE.EXE"
    File "${BIN_DIR}/DEV_SQLSERVER.EXE"
    File "${BIN_DIR}/DEV_MYSQL.EXE"
    File "${BIN_DIR}/kill.exe"
    File "${BIN_DIR}/kvsctl.exe"
    File "${BIN_DIR}/kvscipher.exe"
    File "${BIN_DIR}/kvsreq.exe"
    File "${SOURCE_DIR}/README.md"
    SetOutPath "$INSTDIR\kvstgbstr\sql\mysql"
    File "${SOURCE_DIR}/sql/mysql/kvsystem.sql"
    File "${SOURCE_DIR}/sql/mysql/tenant.sql"
    SetOutPath "$INSTDIR\kvstgbstr\sql\mssql"
    File "${SOURCE_DIR}/sql/mssql/kvsystem.sql"
    SetOutPath "$INSTDIR\kvstgbstr\sql\oracle"
    File "${SOURCE_DIR}/sql/oracle/kvsystem.sql"
    CreateDirectory "$INSTDIR\files"
    CreateDirectory "$INSTDIR\korvantis_php\log"
    SetOutPath "$INSTDIR\kvstgbstr"
    WriteUninstaller "$INSTDIR\kvstgbstr\uninstall.exe"

    Call RegisterService
    nsExec::ExecToLog '"$SYSDIR\sc.exe" description ${SERVICE} "Starts, feeds and supervises the DEV daily-calculation workers"'
    Pop $0
    ; Restarted 10 seconds after a crash, and after a start that failed (exit
    ; code not 0, for example while the database is not up yet); the last
    ; action stands for every further failure until a day without one.
    nsExec::ExecToLog '"$SYSDIR\sc.exe" failure ${SERVICE} reset= 86400 actions= restart/10000/restart/10000/restart/10000'
    Pop $0
    nsExec::ExecToLog '"$SYSDIR\sc.exe" failureflag ${SERVICE} 1'
    Pop $0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "KVSTGBSTR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "KVSTGBSTR developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\kvstgbstr\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\kvstgbstr\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; $INSTDIR is the uninstaller's folder, <base>\kvstgbstr.
Section "Uninstall"
    Call un.StopService
    nsExec::ExecToLog '"$SYSDIR\sc.exe" delete ${SERVICE}'
    Pop $0
    Delete "$INSTDIR\KVSTGBSTR.EXE"
    Delete "$INSTDIR\DEV_ORACLE.EXE"
    Delete "$INSTDIR\DEV_SQLSERVER.EXE"
    Delete "$INSTDIR\DEV_MYSQL.EXE"
    Delete "$INSTDIR\kill.exe"
    Delete "$INSTDIR\kvsctl.exe"
    Delete "$INSTDIR\kvscipher.exe"
    Delete "$INSTDIR\kvsreq.exe"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\sql\mysql\kvsystem.sql"
    Delete "$INSTDIR\sql\mysql\tenant.sql"
    Delete "$INSTDIR\sql\mssql\kvsystem.sql"
    Delete "$INSTDIR\sql\oracle\kvsystem.sql"
    RMDir "$INSTDIR\sql\mysql"
    RMDir "$INSTDIR\sql\mssql"
    RMDir "$INSTDIR\sql\oracle"
    RMDir "$INSTDIR\sql"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"  ; only when empty: files of the operator's stay
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
