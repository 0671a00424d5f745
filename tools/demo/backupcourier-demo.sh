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
FIXTURES=$SOURCE_DIR/tests/integration/fixtures
PYTHON=/usr/bin/python3 # Debian's interpreter, which has pyftpdlib
ROWS=${ORVO_DEMO_ROWS:-20000}
ENCRYPT=${ORVO_DEMO_ENCRYPT:-0}

if [ -n "${ORVO_DEMO_KEEP:-}" ]; then
  mkdir -p "$ORVO_DEMO_KEEP"
  DEMO=$(cd "$ORVO_DEMO_KEEP" && pwd)
else
  DEMO=$(mktemp -d "${TMPDIR:-/tmp}/orvo-demo.XXXXXX")
fi
PIDS=()
cleanup() {
  local status=$?
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "${ORVO_DEMO_KEEP:-}" ] && rm -rf "$DEMO"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

section() { printf '\n=== %s\n' "$*"; }
secret() { head -c 18 /dev/urandom | base64 | tr -d '/+='; }
xml_text() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' <<<"$1"; }

# Starts a background service whose first output line ends with the port it listens on, and
# sets SERVICE_PORT. (Not run in a subshell, so that the service is stopped at the end.)
start_service() {
  local name=$1; shift
  local out=$DEMO/$name.out
  "$@" >"$out" 2>"$DEMO/$name.err" &
  local pid=$! i
  PIDS+=("$pid")
  for i in $(seq 1 200); do
    SERVICE_PORT=$(head -n1 "$out" | grep -o '[0-9]*$' || true)
    [ -n "$SERVICE_PORT" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "demo: $name did not start:" >&2
  cat "$DEMO/$name.err" >&2
  return 1
}

WORKING=$DEMO/work # the backup, the temporary database files and the archive
mkdir -p "$DEMO"/{app,data,work,ftproot,mail,tls}
SA_PASSWORD=$(secret)
FTP_PASSWORD=$(secret)
MAIL_KEY=SG.$(secret)
CIPHER_KEY=$(secret)

section "Local peers"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" -keyout "$DEMO/tls/key.pem" -out "$DEMO/tls/cert.pem" \
  2>/dev/null

# The settings every program of the suite reads; the secrets exist only for this run.
cat >"$DEMO/tools.ini" <<EOF
[Orvo]
QVTCipherKey=$CIPHER_KEY
[SqlStandin]
User=sa
Password=$SA_PASSWORD
EOF
chmod 600 "$DEMO/tools.ini"
export ORVO_TOOLS_CONFIG=$DEMO/tools.ini

"$BUILD_DIR/tools/sqlstandin/sqlstandin" --data "$DEMO/data" --create-sample kxSQL --rows "$ROWS" \
  >"$DEMO/sample.out"
start_service sqlstandin "$BUILD_DIR/tools/sqlstandin/sqlstandin" --port 0 --data "$DEMO/data"
SQL_PORT=$SERVICE_PORT
echo "stand-in SQL Server      127.0.0.1:$SQL_PORT, sample database kxSQL ($ROWS rows a table)"
export FTP_PASSWORD
start_service ftp "$PYTHON" "$FIXTURES/ftp_server.py" \
  --root "$DEMO/ftproot" --user courier --password-env FTP_PASSWORD --tls --tls-required \
  --cert "$DEMO/tls/cert.pem" --key "$DEMO/tls/key.pem"
FTP_PORT=$SERVICE_PORT
export -n FTP_PASSWORD
echo "FTP server (TLS only)    127.0.0.1:$FTP_PORT, folder $DEMO/ftproot"
start_service mail "$PYTHON" "$FIXTURES/https_fixture.py" --dir "$DEMO/mail" \
  --cert "$DEMO/tls/cert.pem" --key "$DEMO/tls/key.pem"
MAIL_PORT=$SERVICE_PORT
echo "e-mail service (HTTPS)   https://127.0.0.1:$MAIL_PORT/api/"

cat >>"$DEMO/tools.ini" <<EOF
[FTP]
Server=127.0.0.1
Port=$FTP_PORT
Username=courier
Password=$FTP_PASSWORD
Folder=uploads
RequireTLS=true
CaFile=$DEMO/tls/cert.pem
[SendGrid]
URL=https://127.0.0.1:$MAIL_PORT/api/
User=courier
ApiKey=$MAIL_KEY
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
export ORVO_REGISTRY_FILE=$DEMO/orvo.reg
cat >"$ORVO_REGISTRY_FILE" <<EOF
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo]
"MSDE-ConnectionString"="Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=$SA_PASSWORD;Initial Catalog=kxSQL;Data Source=127.0.0.1,$SQL_PORT"
"Path"="$DEMO/app"
EOF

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
  tsql -o q -H 127.0.0.1 -p "$SQL_PORT" -U sa -P "$SA_PASSWORD" 2>/dev/null <<EOF | grep -v '^Msg\|^\s' || VERDICT=3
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
if ls "$DEMO"/mail/request-*.body >/dev/null 2>&1; then
  for head in "$DEMO"/mail/request-*.json; do
    "$PYTHON" "$FIXTURES/parse_multipart.py" "$head" "${head%.json}.body" | "$PYTHON" -c '
import base64, json, sys
for request in json.load(sys.stdin):
    for part in request["parts"]:
        data = base64.b64decode(part["data"])
        if part["filename"]:
            print("%-10s %s (%d bytes)" % ("attached", part["filename"], len(data)))
        elif part["name"] != "api_key":
            text = data.decode("utf-8", "replace").replace("\r\n", "\n").replace("\n", "\n           ")
            print("%-10s %s" % (part["name"], text))'
  done
else
  echo "(none)"
  VERDICT=3
fi

if [ "$RUN_STATUS" -ne 0 ]; then
  exit "$RUN_STATUS"
fi
exit "$VERDICT"
