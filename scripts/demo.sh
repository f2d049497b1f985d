#!/usr/bin/env bash
# The main job: a real update of a small sample application from 1.0 to 2.0.
#
# Builds the updater, publishes both releases of examples/sampleapp with
# kivora-publish (keys from kivora-sign; the description, its signature and
# the content-addressed payloads are all the tool's work), serves them from
# nginx on 127.0.0.1, installs the sample application at version 1.0 into a
# temporary folder and updates it in the hidden mode: 2.0 changes files,
# removes one 1.0 had, adds a folder with a program and a link to it. A copy
# of the description with one byte changed is refused before the real run.
# Then it shows the log and what was fetched, runs the updated application,
# restores 1.0 with -restore (texts in German from the shipped language
# files) and stops the server.
#
#   scripts/demo.sh          the update
#   scripts/demo.sh --fail   an update that fails half-way and is rolled back
#                            (a folder of the user's stands where 2.0 puts a file)
#
# KIVORA_DEMO_BIN names the folder holding kivoraupdater, kivora-sign and
# kivora-publish, and KIVORA_DEMO_LNG the language folder, to run installed
# programs (a package) instead of build/; nothing is built then. The exit
# code is 1 when the update did not bring Sample App 2.0 (without --fail).
#
# Everything happens below one temporary folder (HOME, registry, desktop
# included); set KEEP=1 to keep it.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
fail=0
status=0
[ "${1:-}" = "--fail" ] && fail=1

bin="${KIVORA_DEMO_BIN:-}"
lng="${KIVORA_DEMO_LNG:-}"
if [ -z "$bin" ]; then
  scripts/install-deps.sh
  scripts/build.sh release
  bin=$repo/build lng=$repo/build/lng
fi

demo=$(mktemp -d /tmp/kivora-demo-XXXXXX)
server=$demo/server app=$demo/app updater=$demo/updater home=$demo/home
mkdir -p "$server" "$app" "$updater" "$home" "$demo/nginx/tmp"
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [ "${KEEP:-0}" = 1 ] && echo "demo folder kept: $demo" || rm -rf "$demo"
}
trap cleanup EXIT

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
port=$(free_port)

step() { printf '\n== %s\n' "$*"; }

step "Sample App 1.0 installed in $app"
cp -a examples/sampleapp/v1/. "$app/"
"$app/sampleapp"

step "Publishing 1.0 and 2.0 with kivora-publish (keys from kivora-sign)"
mkdir -p "$demo/keys"
pubkey=$(cd "$demo/keys" && "$bin/kivora-sign" keygen)
echo "public key for UPDATEINFO/DESCRIPTIONKEY: $pubkey"
base="http://127.0.0.1:$port/sampleapp"
for release in 1.0:v1 2.0:v2; do
  "$bin/kivora-publish" release --name "Sample App" --version "${release%%:*}" \
    --app "examples/sampleapp/${release#*:}" --out "$server/sampleapp" --url "$base" \
    --key "$demo/keys/kivora-sign.key" --expires 30
done
"$bin/kivora-publish" verify "$server/sampleapp" --pubkey "$pubkey" && echo "verify: all holds"
(cd "$server/sampleapp" && find . -type f | sort)
if [ "$fail" = 1 ]; then
  # A folder of the user's own where 2.0 puts a file: the copy fails after
  # other files were changed, and everything is rolled back.
  mkdir -p "$app/README.txt" && echo "mine" > "$app/README.txt/keep"
fi
cat > "$demo/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
$( [ "$(id -u)" = 0 ] && echo "user root;" )
error_log $demo/nginx/error.log warn;
pid $demo/nginx/nginx.pid;
events { worker_connections 64; }
http {
  access_log $demo/nginx/access.log;
  client_body_temp_path $demo/nginx/tmp;
  proxy_temp_path $demo/nginx/tmp;
  fastcgi_temp_path $demo/nginx/tmp;
  uwsgi_temp_path $demo/nginx/tmp;
  scgi_temp_path $demo/nginx/tmp;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $server; }
}
CONF
/usr/sbin/nginx -p "$demo/nginx/" -c "$demo/nginx/nginx.conf" -e "$demo/nginx/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "$base/UpdateInfo.xml" && break
  sleep 0.05
done

cat > "$updater/KivoraUpdate.ini" <<INI
[UPDATER]
RUNMODE=hidden
[UPDATEINFO]
URL=$base/UpdateInfo.xml
DESCRIPTIONKEY=$pubkey
[APPLICATION]
NAME=Sample App
LOCATION=$app/sampleapp
ROOT=$app
VERSION=1.0
INI
cp "$bin/kivoraupdater" "$updater/"
cp "$bin/UpdaterCopy" "$updater/" 2>/dev/null || true
cp -r "$lng" "$updater/lng"   # the language files sit beside the updater

# The updater runs with its own HOME, XDG folders and registry folder, and
# without a display: the demo is unattended (with one, -restore would open its
# dialog and wait for a click).
run_updater() {
  (cd "$updater" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" \
    XDG_CONFIG_HOME="$home/.config" XDG_STATE_HOME="$home/.local/state" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    XDG_RUNTIME_DIR="$demo" TMPDIR="$demo/tmp" KIVORA_REGISTRY_DIR="$demo/registry" \
    XDG_SESSION_ID="${XDG_SESSION_ID:-demo}" KIVORA_RESTART_COMMAND=/bin/true \
    ./kivoraupdater "$@")
}
mkdir -p "$demo/tmp"

step "A tampered description is refused (one byte changed, same signature)"
cp "$server/sampleapp/UpdateInfo.xml" "$demo/UpdateInfo.good"
printf 'X' | dd of="$server/sampleapp/UpdateInfo.xml" bs=1 seek=200 conv=notrunc status=none
rc=0
run_updater -checkforupdates || rc=$?
echo "-checkforupdates exit code: $rc (-1 shows as 255: refused)"
run_updater -appname "Sample App" -mode hidden || true
iconv -f UTF-16LE -t UTF-8 "$updater/UpdaterLog.Log" | tr -d '\r' | grep "SIGNATURE ERROR" || true
"$app/sampleapp"
rm -f "$updater/UpdaterLog.Log"
cp "$demo/UpdateInfo.good" "$server/sampleapp/UpdateInfo.xml"
: > "$demo/nginx/access.log"

step "Updating (hidden mode)"
rc=0
run_updater -appname "Sample App" -mode hidden || rc=$?
echo "updater exit code: $rc"

step "UpdaterLog.Log"
iconv -f UTF-16LE -t UTF-8 "$updater/UpdaterLog.Log" | sed '1s/^\xef\xbb\xbf//' | tr -d '\r'

step "Fetched from the server (nginx's log: request, status, bytes)"
awk '{print $7, $9, $10}' "$demo/nginx/access.log"

step "The application now"
updated=$("$app/sampleapp")
echo "$updated"
"$app/spell" 2>/dev/null || true
echo "settings: $(grep -i '^version' "$updater/KivoraUpdate.ini" || true)"
echo "folder:   $(cd "$app" && find . -mindepth 1 -printf '%M %p %l\n' | sort -k2 | tr '\n' ';')"
echo "backup:   $(find "$demo/tmp" -name restoreinfo.xml | head -1)"

if [ "$fail" = 0 ] && [ -n "$(find "$demo/tmp" -name restoreinfo.xml | head -1)" ]; then
  step "Restoring the previous version (-restore, in German from lng/german.xml)"
  run_updater -appname "Sample App" -restore -language german || true
  "$app/sampleapp"
fi
if [ "$fail" = 0 ] && ! grep -q "2.0" <<<"$updated"; then
  echo "demo: the update did not bring Sample App 2.0" >&2
  status=1
fi

step "Stopping the server"
exit $status
