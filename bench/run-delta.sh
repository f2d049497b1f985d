#!/usr/bin/env bash
# Delta updates beside whole-file updates, in one run: an application of
# MiB (default 40; --full gives the 200 MiB of the goal) whose second release
# changes 1% of its bytes spread over 20 files, among them a binary of a
# quarter of the application with 1 KiB changed in three places. Both
# releases are published twice, with `--deltas 3` and with `--deltas 0`, and
# served by nginx on loopback; a user on the first release updates from each.
#
#   bench/run-delta.sh [--full | --mib MiB] [work folder]
#
# The work folder keeps the two updates' logs (log-whole.txt, log-delta.txt).
#
# Printed: bytes fetched with deltas against without (goal at most 5%), the
# wall time of the two updates (goal at most 1.0x), their peak memory (goal
# at most the largest changed file + 128 MiB) and the time of publishing the
# second release with deltas against without (goal at most 3x). Uses the
# release build in build/ (made with scripts/build.sh release when missing).
# The default is smaller than the goal's 200 MiB because the shared 2-core
# development machine takes minutes for the full size; the figures are
# ratios and hold their shape.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=40 work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --full) mib=200 ;;
    --mib) mib="$2"; shift ;;
    *) work="$1" ;;
  esac
  shift
done
work="${work:-$(mktemp -d /tmp/kivora-bench-delta-XXXXXX)}"
if [ ! -x build/kivoraupdater ] || [ ! -x build/kivora-publish ]; then
  scripts/build.sh release >/dev/null
fi
updater=$PWD/build/kivoraupdater publish=$PWD/build/kivora-publish
mkdir -p "$work" && cd "$work"
rm -rf r1 r2 www users tmp
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work/r1" "$work/r2" "$work/www" "$work/users" "$work/tmp"
}
trap cleanup EXIT

# Release 1: the binary (a quarter), 19 files that will change (about half)
# and files that stay. Release 2: 1 KiB changed at three places of the
# binary; the rest of 1% of all bytes spread over the 19 files in chunks.
python3 - "$mib" <<'PY'
import os, random, shutil, sys
mib = int(sys.argv[1]); total = mib << 20
random.seed(11)
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f: f.write(data)
binary = bytearray(os.urandom(total // 4))
files = {"app": binary}
changing = [f"lib/part{i:02d}.so" for i in range(19)]
for name in changing:
    files[name] = bytearray(os.urandom(total * 19 // 40 // 19))
rest = total - sum(len(v) for v in files.values())
for i in range(10):
    files[f"share/data{i}.pak"] = bytearray(os.urandom(rest // 10))
for name, data in files.items(): write("r1/" + name, data)
for place in (len(binary) // 7, len(binary) // 2, len(binary) - 5000):
    binary[place:place + 1024] = os.urandom(1024)
per_file = (total // 100 - 3 * 1024) // 19
for name in changing:
    data = files[name]
    for k in range(10):
        at = random.randrange(0, len(data) - per_file // 10)
        data[at:at + per_file // 10] = os.urandom(per_file // 10)
for name, data in files.items(): write("r2/" + name, data)
PY
chmod 755 r1/app r2/app

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); awk "BEGIN { print $e - $s }"; }
release() {  # out, version, tree, deltas
  "$publish" release --name Bench --version "$2" --app "$3" --out "www/$1" \
    --url "http://127.0.0.1:$port/$1" --deltas "$4"
}
port="$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
mkdir -p www tmp
release whole 1.0 r1 0 >/dev/null 2>&1
release delta 1.0 r1 3 >/dev/null 2>&1
sync; t_whole=$(seconds release whole 2.0 r2 0)
sync; t_delta=$(seconds release delta 2.0 r2 3)

cat > nginx.conf <<CONF
daemon off;
master_process off;
error_log $work/error.log warn;
pid $work/nginx.pid;
events { worker_connections 64; }
http {
  log_format bytes '\$request_method \$request_uri \$status \$body_bytes_sent';
  access_log $work/access.log bytes;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
rm -f access.log
/usr/sbin/nginx -p "$work/" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.05
done

# A user on release 1 updating from `out`; prints "wall-seconds peak-KiB".
update() {
  local user="users/$1"
  mkdir -p "$user/updater" "$user/tmp" "$user/home" "$user/registry"
  cp -a r1 "$user/app"
  printf '[UPDATER]\r\nRUNMODE=hidden\r\n[UPDATEINFO]\r\nURL=http://127.0.0.1:%s/%s/UpdateInfo.xml\r\n[APPLICATION]\r\nNAME=Bench\r\nLOCATION=%s\r\nROOT=%s\r\nVERSION=1.0\r\n' \
    "$port" "$1" "$work/$user/app/app" "$work/$user/app/" > "$user/updater/KivoraUpdate.ini"
  sync
  (cd "$user/updater" && env TMPDIR="$work/$user/tmp" HOME="$work/$user/home" \
    XDG_CONFIG_HOME="$work/$user/home/.config" XDG_DATA_HOME="$work/$user/home/.local/share" \
    XDG_RUNTIME_DIR="$work/$user/tmp" KIVORA_REGISTRY_DIR="$work/$user/registry" \
    XDG_SESSION_ID=bench DISPLAY= WAYLAND_DISPLAY= DBUS_SESSION_BUS_ADDRESS=disabled: \
    /usr/bin/time -v "$updater" -appname Bench -mode hidden 2> ../time.txt >/dev/null)
  cp "$user/updater/UpdaterLog.Log" "log-$1.txt"  # kept in the work folder
  if ! diff -r r2 "$user/app" >/dev/null; then
    echo "run-delta: the update from $1 did not end with release 2" >&2; exit 1
  fi
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
              /Maximum resident set size/ { kib = $2 }
              END { print s, kib }' "$user/time.txt"
}
fetched() { awk -v p="/$1/" '$1 == "GET" && index($2, p) == 1 { s += $4 } END { print s + 0 }' access.log; }

read -r w_whole m_whole <<<"$(update whole)"
read -r w_delta m_delta <<<"$(update delta)"
b_whole=$(fetched whole) b_delta=$(fetched delta)
largest=$(( $(stat -c %s r2/app) / 1024 ))
ratio() { awk "BEGIN { printf \"%.3f\", $1 / $2 }"; }
echo "application: $(du -sm r2 | cut -f1) MiB, 20 of $(find r2 -type f | wc -l) files changed (1% of the bytes)"
printf 'bytes fetched, whole files   %12d\n' "$b_whole"
printf 'bytes fetched, deltas        %12d   (%.2f%% of whole; goal at most 5%%)\n' "$b_delta" "$(awk "BEGIN { print 100 * $b_delta / $b_whole }")"
printf 'update wall time, whole      %8.2f s\n' "$w_whole"
printf 'update wall time, deltas     %8.2f s   (%sx whole; goal at most 1.0x)\n' "$w_delta" "$(ratio "$w_delta" "$w_whole")"
printf 'peak memory, whole / deltas  %6d / %d MiB   (goal: deltas at most %d MiB, the largest changed file + 128)\n' \
  "$((m_whole / 1024))" "$((m_delta / 1024))" "$(( (largest + 131072) / 1024 ))"
printf 'publish release 2, --deltas 0 %7.2f s\n' "$t_whole"
printf 'publish release 2, --deltas 3 %7.2f s   (%sx; goal at most 3x)\n' "$t_delta" "$(ratio "$t_delta" "$t_whole")"
