#!/usr/bin/env bash
# The main job: a real update of a small sample application from 1.0 to 2.0.
#
# Builds the updater, serves examples/ from nginx on 127.0.0.1, installs the
# sample application at version 1.0 into a temporary folder and updates it in
# the hidden mode. The description downloads from two mirrors (the first one
# is down), unzips, copies, changes an INI value and a registry value, creates
# a shortcut and keeps a backup. Then it shows the log, runs the updated
# application, restores 1.0 with -restore (texts in German from the shipped
# language files) and stops the server.
#
# The update is published as a vendor publishes one: kivora-sign makes a key
# pair, every download names its SHA-256 and the description is signed; the
# updater holds the public key (UPDATEINFO/DESCRIPTIONKEY). A copy of the
# description with one byte changed is refused before the real run.
#
#   scripts/demo.sh          the update
#   scripts/demo.sh --fail   an update that fails half-way and is rolled back
#
# KIVORA_DEMO_BIN names the folder holding kivoraupdater and kivora-sign, and
# KIVORA_DEMO_LNG the language folder, to run installed programs (a package)
# instead of build/; nothing is built then. The exit code is 1 when the
# update did not bring Sample App 2.0 (without --fail).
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
deadport=$(free_port)   # nothing listens there: the first mirror is down

step() { printf '\n== %s\n' "$*"; }

step "Sample App 1.0 installed in $app"
cp -a examples/sampleapp/v1/. "$app/"
"$app/bin/sampleapp"

step "Serving the update on http://127.0.0.1:$port/"
(cd examples/sampleapp/v2 && zip -qr "$server/sampleapp-2.0.zip" bin share)
cp examples/sampleapp/v2/README.txt "$server/README.txt"
failfile=""
if [ "$fail" = 1 ]; then
  failfile='    <FILE name="Missing file"><ACTION type="copy"><OLDLOCATION>%updatertemp%missing.bin</OLDLOCATION><NEWLOCATION>%base%missing.bin</NEWLOCATION></ACTION></FILE>'
fi

step "Publishing: keys, hashes and a signed description (kivora-sign)"
mkdir -p "$demo/keys"
pubkey=$(cd "$demo/keys" && "$bin/kivora-sign" keygen)
echo "public key for UPDATEINFO/DESCRIPTIONKEY: $pubkey"
sha_zip=$("$bin/kivora-sign" hash "$server/sampleapp-2.0.zip")
sha_readme=$("$bin/kivora-sign" hash "$server/README.txt")
sed -e "s/@PORT@/$port/g" -e "s/@DEADPORT@/$deadport/g" -e "s|@FAILFILE@|$failfile|" \
  -e "s/@SHA_ZIP@/$sha_zip/" -e "s/@SHA_README@/$sha_readme/" \
  examples/server/UpdateInfo.xml.in > "$demo/UpdateInfo.utf8.xml"
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$demo/UpdateInfo.utf8.xml"; } > "$server/UpdateInfo.xml"
"$bin/kivora-sign" sign "$server/UpdateInfo.xml" --key "$demo/keys/kivora-sign.key"
"$bin/kivora-sign" verify "$server/UpdateInfo.xml" --pubkey "$pubkey"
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
  curl -s -o /dev/null "http://127.0.0.1:$port/README.txt" && break
  sleep 0.05
done

cat > "$updater/KivoraUpdate.ini" <<INI
[UPDATER]
RUNMODE=hidden
[UPDATEINFO]
URL=http://127.0.0.1:$port/UpdateInfo.xml
DESCRIPTIONKEY=$pubkey
[APPLICATION]
NAME=Sample App
LOCATION=$app/bin/sampleapp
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
cp "$server/UpdateInfo.xml" "$demo/UpdateInfo.good"
printf 'X' | dd of="$server/UpdateInfo.xml" bs=1 seek=200 conv=notrunc status=none
rc=0
run_updater -checkforupdates || rc=$?
echo "-checkforupdates exit code: $rc (-1 shows as 255: refused)"
run_updater -appname "Sample App" -mode hidden || true
iconv -f UTF-16LE -t UTF-8 "$updater/UpdaterLog.Log" | tr -d '\r' | grep "SIGNATURE ERROR" || true
"$app/bin/sampleapp"
rm -f "$updater/UpdaterLog.Log"
cp "$demo/UpdateInfo.good" "$server/UpdateInfo.xml"

step "Updating (hidden mode)"
rc=0
run_updater -appname "Sample App" -mode hidden || rc=$?
echo "updater exit code: $rc"

step "UpdaterLog.Log"
iconv -f UTF-16LE -t UTF-8 "$updater/UpdaterLog.Log" | sed '1s/^\xef\xbb\xbf//' | tr -d '\r'

step "The application now"
updated=$("$app/bin/sampleapp")
echo "$updated"
echo "settings: $(grep -i '^version' "$updater/KivoraUpdate.ini" || true)"
echo "registry: $(grep -i 'Version' "$demo/registry/HKEY_CURRENT_USER.reg" 2>/dev/null || echo '(no value)')"
echo "INI file: $(grep Greeting "$app/sampleapp.ini")"
if [ -f "$home/Desktop/Sample App.desktop" ]; then
  echo "shortcut: $home/Desktop/Sample App.desktop"
fi
echo "backup:   $(find "$demo/tmp" -name restoreinfo.xml | head -1)"

if [ "$fail" = 0 ] && [ -n "$(find "$demo/tmp" -name restoreinfo.xml | head -1)" ]; then
  step "Restoring the previous version (-restore, in German from lng/german.xml)"
  run_updater -appname "Sample App" -restore -language german || true
  "$app/bin/sampleapp"
fi
if [ "$fail" = 0 ] && ! grep -q "2.0" <<<"$updated"; then
  echo "demo: the update did not bring Sample App 2.0" >&2
  status=1
fi

step "Stopping the server"
exit $status
