# shellcheck shell=bash
# Shell pieces the demos share (sourced, not run): one working folder for the run, background
# services stopped however the run ends, and the local peers (the stand-in SQL Server, an FTP
# server, the HTTPS stand-in of the e-mail service) with fresh secrets and a certificate.
#
# The sourcing script sets BUILD_DIR and SOURCE_DIR, then calls demo_begin.

FIXTURES=$SOURCE_DIR/tests/integration/fixtures
PYTHON=/usr/bin/python3 # Debian's interpreter, which has pyftpdlib
PIDS=()

# Makes the run's folder DEMO (ORVO_DEMO_KEEP, or a new temporary one named after $1) and stops
# every service on the way out; a temporary folder is removed then.
demo_begin() {
  if [ -n "${ORVO_DEMO_KEEP:-}" ]; then
    mkdir -p "$ORVO_DEMO_KEEP"
    DEMO=$(cd "$ORVO_DEMO_KEEP" && pwd)
  else
    DEMO=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  fi
  trap demo_end EXIT
  trap 'exit 130' INT TERM
}

demo_end() {
  local status=$?
  demo_stop_services
  [ -z "${ORVO_DEMO_KEEP:-}" ] && rm -rf "$DEMO"
  exit "$status"
}

demo_stop_services() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  PIDS=()
}

section() { printf '\n=== %s\n' "$*"; }
secret() { head -c 18 /dev/urandom | base64 | tr -d '/+='; }
xml_text() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' <<<"$1"; }

# Starts a background service whose first output line ends with the port it listens on, and
# sets SERVICE_PORT. (Not run in a subshell, so that the service is stopped at the end.)
start_service() {
  local name=$1; shift
  local out=$DEMO/$name.out
  "$@" >"$out" 2>"$DEMO/$name.err" &
  local pid=$!
  PIDS+=("$pid")
  for _ in $(seq 1 200); do
    SERVICE_PORT=$(head -n1 "$out" | grep -o '[0-9]*$' || true)
    [ -n "$SERVICE_PORT" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "demo: $name did not start:" >&2
  cat "$DEMO/$name.err" >&2
  return 1
}

# A key and certificate for 127.0.0.1 in $DEMO/tls, and the settings file ORVO_TOOLS_CONFIG with
# the secrets of this run: the cipher key of the sample database and the server's login.
demo_settings() {
  mkdir -p "$DEMO/tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1" -keyout "$DEMO/tls/key.pem" -out "$DEMO/tls/cert.pem" \
    2>/dev/null
  SA_PASSWORD=$(secret)
  CIPHER_KEY=$(secret)
  cat >"$DEMO/tools.ini" <<EOF
[Orvo]
QVTCipherKey=$CIPHER_KEY
[SqlStandin]
User=sa
Password=$SA_PASSWORD
EOF
  chmod 600 "$DEMO/tools.ini"
  export ORVO_TOOLS_CONFIG=$DEMO/tools.ini
}

# Appends lines to the settings file.
demo_setting_lines() { printf '%s\n' "$@" >>"$DEMO/tools.ini"; }

# The stand-in server on a free port over $DEMO/data, which holds the sample database "kxSQL" with
# $1 rows a table and an empty database of the same schema for each further name (all created
# before the start); sets SQL_PORT.
demo_start_sqlstandin() {
  local rows=$1 blank
  shift
  mkdir -p "$DEMO/data"
  "$BUILD_DIR/tools/sqlstandin/sqlstandin" --data "$DEMO/data" --create-sample kxSQL --rows "$rows" \
    >"$DEMO/sample.out"
  for blank in "$@"; do
    "$BUILD_DIR/tools/sqlstandin/sqlstandin" --data "$DEMO/data" --create-blank "$blank" >>"$DEMO/sample.out"
  done
  start_service sqlstandin "$BUILD_DIR/tools/sqlstandin/sqlstandin" --port 0 --data "$DEMO/data"
  SQL_PORT=$SERVICE_PORT
  echo "stand-in SQL Server      127.0.0.1:$SQL_PORT, sample database kxSQL ($rows rows a table)${1:+, empty $*}"
}

# Runs T-SQL from standard input on the stand-in as its administrator with FreeTDS's own client.
demo_tsql() {
  tsql -o q -H 127.0.0.1 -p "$SQL_PORT" -U sa -P "$SA_PASSWORD" 2>/dev/null
}

# An FTP server over folder $1 for user $2 with password $3, explicit TLS only; sets FTP_PORT.
demo_start_ftp() {
  mkdir -p "$1"
  FTP_PASSWORD=$3 start_service ftp "$PYTHON" "$FIXTURES/ftp_server.py" \
    --root "$1" --user "$2" --password-env FTP_PASSWORD --tls --tls-required \
    --cert "$DEMO/tls/cert.pem" --key "$DEMO/tls/key.pem"
  FTP_PORT=$SERVICE_PORT
  echo "FTP server (TLS only)    127.0.0.1:$FTP_PORT, folder $1"
}

# The e-mail service's HTTPS stand-in, storing each request in $DEMO/mail; sets MAIL_PORT and the
# SendGrid settings (a fresh API key).
demo_start_mail() {
  mkdir -p "$DEMO/mail"
  start_service mail "$PYTHON" "$FIXTURES/https_fixture.py" --dir "$DEMO/mail" \
    --cert "$DEMO/tls/cert.pem" --key "$DEMO/tls/key.pem"
  MAIL_PORT=$SERVICE_PORT
  echo "e-mail service (HTTPS)   https://127.0.0.1:$MAIL_PORT/api/"
  demo_setting_lines "[SendGrid]" "URL=https://127.0.0.1:$MAIL_PORT/api/" "User=courier" \
    "ApiKey=SG.$(secret)" "CaFile=$DEMO/tls/cert.pem"
}

# The product's registry file ORVO_REGISTRY_FILE: the database kxSQL on the stand-in, the
# product's folder $1.
demo_registry() {
  export ORVO_REGISTRY_FILE=$DEMO/orvo.reg
  cat >"$ORVO_REGISTRY_FILE" <<EOF
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo]
"MSDE-ConnectionString"="Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=$SA_PASSWORD;Initial Catalog=kxSQL;Data Source=127.0.0.1,$SQL_PORT"
"Path"="$1"
EOF
}

# Lists each e-mail the e-mail service received: its fields and attachments.
demo_show_mail() {
  local head
  if ! ls "$DEMO"/mail/request-*.body >/dev/null 2>&1; then
    echo "(none)"
    return 1
  fi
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
}
