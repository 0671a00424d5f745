#!/usr/bin/env bash
# BackupCourier's main job on local peers: a scheduled run with purging against the stand-in SQL
# Server holding a sample Orvo database, uploading by FTP over explicit TLS to a local pyftpdlib
# server and reporting to a local HTTPS stand-in of the e-mail service. Everything it starts runs
# from one temporary folder, is stopped at the end and the folder is removed, unless
# ORVO_DEMO_KEEP names a folder to keep the files in (the end-to-end test reads them there).
#
#   tools/demo/backupcourier-demo.sh BUILD_DIR
#   ORVO_DEMO_ROWS   rows per transactional table of the sample database (default 20000)
#   ORVO_DEMO_KEEP   keep every file of the run in this (new or empty) folder
#   ORVO_DEMO_ENCRYPT=1  encrypt the archive (AES-256) with a password made for this run; the
#                    server verifies the backup before it is packed (as it does by default)
#
# Exit status: the program's (0 after a successful upload), or 3 when the result is not what the
# run reported (archive missing on the server or differing from the local one, no e-mail).
set -euo pipefail

BUILD_DIR=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
ROWS=${ORVO_DEMO_ROWS:-20000}
ENCRYPT=${ORVO_DEMO_ENCRYPT:-0}
# shellcheck source=tools/demo/demo-peers.sh
. "$SOURCE_DIR/tools/demo/demo-peers.sh"
demo_begin orvo-demo

WORKING=$DEMO/work # the backup, the temporary database files and the archive
mkdir -p "$DEMO"/{app,work}
FTP_PASSWORD=$(secret)

section "Local peers"
# The settings every program of the suite reads; the secrets exist only for this run.
demo_settings
demo_start_sqlstandin "$ROWS"
demo_start_ftp "$DEMO/ftproot" courier "$FTP_PASSWORD"
demo_start_mail

cat >>"$DEMO/tools.ini" <<EOF
[FTP]
Server=127.0.0.1
Port=$FTP_PORT
Username=courier
Password=$FTP_PASSWORD
Folder=uploads
RequireTLS=true
CaFile=$DEMO/tls/cert.pem
[BackupCourier]
WorkingFolder=$WORKING
ReportingMailbox=reports@orvo.example
SupportMailbox=support@orvo.example
VerifyBackup=true
EOF
if [ "$ENCRYPT" = 1 ]; then
  # A secret of the settings file only: 7-Zip gets it on its standard input, never as an argument.
  ARCHIVE_PASSWORD=$(secret)
  echo "ArchivePassword=$ARCHIVE_PASSWORD" >>"$DEMO/tools.ini"
fi
demo_registry "$DEMO/app"

# The program keeps its settings file and run log beside itself, as installed.
cp "$BUILD_DIR/src/backupcourier/backupcourier" "$DEMO/app/"
# What the wizard saves: a new backup in the working folder, purged of transactions older than a
# year, both results reported by e-mail. Dates are day counts since 1899-12-30.
TODAY=$(($(date +%s) / 86400 + 25569))
cat >"$DEMO/app/LastDBUploadSettings.xml" <<EOF
<?xml version="1.0" encoding="windows-1252" standalone="no"?>
<UploaderSettings>
  <DoUseExistingBackup>False</DoUseExistingBackup>
  <BackupFile/>
  <WorkingFolder>$(xml_text "$WORKING")</WorkingFolder>
  <DoPurgeBackup>True</DoPurgeBackup>
  <PurgeDate>$((TODAY - 365))</PurgeDate>
  <DoSchedulePurge>True</DoSchedulePurge>
  <ScheduleDateTime>$TODAY</ScheduleDateTime>
  <DoEmailNotifications>True</DoEmailNotifications>
  <EmailAddresses>support@orvo.example; it@greenpoint.example</EmailAddresses>
  <DoNotifyOnSuccess>True</DoNotifyOnSuccess>
  <DoNotifyOnFailure>True</DoNotifyOnFailure>
  <WasUploading>False</WasUploading>
  <UploadingFile/>
</UploaderSettings>
EOF
# The scheduler tools record what the run asks of them instead of touching this machine's timers.
cat >"$DEMO/scheduler" <<'EOF'
#!/bin/sh
echo "$(basename "$0") $*" >>"$(dirname "$0")/scheduler.log"
EOF
chmod +x "$DEMO/scheduler"
printf '[Scheduler]\nSystemdRun=%s\nSystemctl=%s\n' "$DEMO/scheduler" "$DEMO/scheduler" >>"$DEMO/tools.ini"

section "What the scheduled run will do (backupcourier --summary)"
"$DEMO/app/backupcourier" --summary

section "The scheduled run (backupcourier -scheduled, no display)"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$DEMO/app/backupcourier" -scheduled
RUN_STATUS=$?
set -e
echo "exit status: $RUN_STATUS"

section "Run log ($DEMO/app/DataUploader.log)"
cat "$DEMO/app/DataUploader.log" 2>/dev/null || echo "(none)"

section "Archive on the FTP server"
VERDICT=0
mapfile -t UPLOADED < <(find "$DEMO/ftproot" -type f -name '*.zip')
if [ ${#UPLOADED[@]} -ne 1 ]; then
  echo "expected one archive, found ${#UPLOADED[@]}"
  VERDICT=3
else
  ARCHIVE=${UPLOADED[0]}
  NAME=$(basename "$ARCHIVE")
  echo "name: ${ARCHIVE#"$DEMO/ftproot/"}"
  echo "size: $(stat -c %s "$ARCHIVE") bytes"
  if cmp -s "$ARCHIVE" "$WORKING/$NAME"; then
    echo "identical to the local archive $WORKING/$NAME"
  else
    echo "DIFFERS from the local archive $WORKING/$NAME"
    VERDICT=3
  fi
  if [ "$ENCRYPT" = 1 ]; then
    # The entry's headers are readable without the password; its data is not.
    7zz l -slt "$ARCHIVE" | sed -n '/^Path = .*\.bak$/,/^$/p'
    7zz t "$ARCHIVE" <<<"$ARCHIVE_PASSWORD" | grep -E '^Everything is Ok' || VERDICT=3
    if 7zz t "$ARCHIVE" <<<"not-the-password" >/dev/null 2>&1; then
      echo "the archive opened with a wrong password"
      VERDICT=3
    else
      echo "a wrong password is refused"
    fi
  else
    unzip -l "$ARCHIVE"
    unzip -tq "$ARCHIVE" || VERDICT=3
  fi
fi

section "The purge, checked in the uploaded backup"
if [ -n "${ARCHIVE:-}" ]; then
  # Restored under another name next to the original; tsql is FreeTDS's own client. The login's
  # password lives only as long as this run's server.
  mkdir -p "$DEMO/check"
  if [ "$ENCRYPT" = 1 ]; then
    7zz x -y -o"$DEMO/check" "$ARCHIVE" <<<"$ARCHIVE_PASSWORD" >/dev/null
  else
    unzip -q -o "$ARCHIVE" -d "$DEMO/check"
  fi
  BAK=$(find "$DEMO/check" -name '*.bak' | head -n1)
  sq="'" # paths go into the statement as text literals, quotes doubled
  BAK_SQL=${BAK//$sq/$sq$sq}
  CHECK_SQL=${DEMO//$sq/$sq$sq}/check
  demo_tsql <<EOF | grep -v '^Msg\|^\s' || VERDICT=3
SET NOCOUNT ON
RESTORE DATABASE kxSQL_Uploaded FROM DISK = '$BAK_SQL' WITH MOVE 'kxSQL_dat' TO '$CHECK_SQL/kxSQL_Uploaded.mdf', MOVE 'kxSQL_log' TO '$CHECK_SQL/kxSQL_Uploaded_log.ldf'
go
SELECT 'kxSQL (the store)' AS [Database], COUNT(*) AS Invoices, CONVERT(varchar(10), MIN([DATE]), 120) AS Oldest FROM kxSQL.dbo.INVOICES
UNION ALL SELECT 'uploaded backup', COUNT(*), CONVERT(varchar(10), MIN([DATE]), 120) FROM kxSQL_Uploaded.dbo.INVOICES
go
EOF
  echo "purge date: $(date -d "@$(((TODAY - 365 - 25569) * 86400))" +%Y-%m-%d)"
fi

echo "settings file after the run: $([ -e "$DEMO/app/LastDBUploadSettings.xml" ] && echo kept || echo deleted)"
echo "scheduler calls:"
sed 's/^/  /' "$DEMO/scheduler.log" 2>/dev/null || echo "  (none)"

section "E-mail received by the e-mail service"
demo_show_mail || VERDICT=3

if [ "$RUN_STATUS" -ne 0 ]; then
  exit "$RUN_STATUS"
fi
exit "$VERDICT"
