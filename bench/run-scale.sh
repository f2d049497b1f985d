#!/usr/bin/env bash
# The wire at scale, nginx on loopback (compressing as a CDN would: gzip on
# for every type), side by side in one run:
#  1. RUNS `kivoraupdater -checkforupdates`, 8 at a time, against a signed
#     200 KiB description with no new version: bytes on the wire per check
#     (request and answer, from nginx's log), client CPU time per check and
#     the requests per second nginx served - with the check cache kept, and
#     with it removed before each run; beside them `curl` fetching the
#     description and its signature over one connection.
#  2. A 100-file update (published with kivora-publish, installed in hidden
#     mode): connections opened, from nginx's log.
#
#   bench/run-scale.sh [runs, default 2000]       (bench/run-scale.sh 10000: the full count)
#
# Goals: at most 1.5 KiB per repeated check; CPU per check at most 1.2x
# curl's; the update over at most 2 connections. Uses build/ (the release
# build: kivoraupdater, kivora-publish, kivora-sign) unless KIVORA_BUILD
# names another folder. The default count keeps the run to a few minutes on
# a 2-core machine; the figures per check do not depend on it.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-2000}"
bin="${KIVORA_BUILD:-$PWD/build}"
for tool in kivoraupdater kivora-publish kivora-sign; do
  [ -x "$bin/$tool" ] || { echo "no $bin/$tool (scripts/build.sh release)" >&2; exit 2; }
done
source bench/bench-nginx.sh
bench_nginx_start "gzip on; gzip_types *; gzip_min_length 256;"

# A key, and a signed description of about 200 KiB (version 1.0, installed 1.0).
pubkey="$(cd "$work" && "$bin/kivora-sign" keygen | head -1)"
/usr/bin/python3 - "$work/www/UpdateInfo.xml" <<'PY'
import hashlib, sys
files = []
i = 0
while sum(map(len, files)) < 100 * 1024:  # UTF-16: twice as many bytes
    h = hashlib.sha256(str(i).encode()).hexdigest()
    files.append(f'<FILE name="lib/part{i:04d}.so" location="%appfolder%lib/part{i:04d}.so" '
                 f'check="hash" hash="{h[:32]}"><ACTION type="download" sha256="{h}" size="{i*37+1}">'
                 f'<SOURCE>payloads/{h}</SOURCE></ACTION></FILE>\n')
    i += 1
xml = ('<?xml version="1.0" encoding="UTF-16"?>\n<UPDATEINFO><GENERAL><VERSION>1.0</VERSION>'
       '<APPNAME>ScaleApp</APPNAME><PUBLISHED>2026-01-01T00:00:00Z</PUBLISHED>'
       '<EXPIRES>2099-01-01T00:00:00Z</EXPIRES><CHECKSEPARATELY>false</CHECKSEPARATELY>'
       '<SELFUPDATE>false</SELFUPDATE></GENERAL><FILES>\n' + ''.join(files) + '</FILES></UPDATEINFO>\n')
open(sys.argv[1], 'wb').write(b'\xff\xfe' + xml.encode('utf-16-le'))
PY
"$bin/kivora-sign" sign "$work/www/UpdateInfo.xml" --key "$work/kivora-sign.key" >/dev/null

/usr/bin/python3 - "$bin" "$bench_url" "$work" "$runs" "$pubkey" "$bench_log" <<'PY'
import concurrent.futures, os, resource, shutil, subprocess, sys, time
bin, url, work, runs, pubkey, log = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6]
parallel = 8
base = dict(os.environ, DISPLAY="", WAYLAND_DISPLAY="", XDG_SESSION_ID="bench")
for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
    base.pop(name, None)

def slot(n):
    """A folder of its own per parallel slot: settings, state, lock."""
    root = f"{work}/slot{n}"
    os.makedirs(f"{root}/run", mode=0o700, exist_ok=True)
    os.makedirs(f"{root}/state", exist_ok=True)
    with open(f"{root}/KivoraUpdate.ini", "w") as ini:
        ini.write(f"[APPLICATION]\nNAME=ScaleApp\nVERSION=1.0\n[UPDATEINFO]\nURL={url}/UpdateInfo.xml\n"
                  f"DESCRIPTIONKEY={pubkey}\n[PROXY]\nTYPE=directconnection\n")
    env = dict(base, XDG_STATE_HOME=f"{root}/state", XDG_RUNTIME_DIR=f"{root}/run", HOME=f"{root}/home",
               XDG_CONFIG_HOME=f"{root}/home/.config", XDG_DATA_HOME=f"{root}/home/.local/share",
               KIVORA_REGISTRY_DIR=f"{root}/registry")
    return root, env

slots = [slot(n) for n in range(parallel)]

def check(n, keep_cache):
    root, env = slots[n % parallel]
    if not keep_cache:
        shutil.rmtree(f"{root}/state/kivora/cache", ignore_errors=True)
    code = subprocess.run([f"{bin}/kivoraupdater", "-checkforupdates"], cwd=root, env=env).returncode
    if code != 2:
        raise SystemExit(f"a check exited with {code}: see {root}/state/kivora")

def curl(n):
    subprocess.run(["curl", "-s", "-o", "/dev/null", f"{url}/UpdateInfo.xml",
                    "-o", "/dev/null", f"{url}/UpdateInfo.xml.sig"], check=True)

def log_lines():
    with open(log) as f:
        return f.readlines()

def batch(name, job):
    before = len(log_lines())
    cpu0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    # A slot runs one check at a time (its lock would stop a second one).
    with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
        list(pool.map(lambda s: [job(n) for n in range(s, runs, parallel)], range(parallel)))
    wall = time.perf_counter() - start
    cpu1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    lines = log_lines()[before:]
    wire = sum(int(l.split()[1]) + int(l.split()[2]) for l in lines)
    cpu = (cpu1.ru_utime - cpu0.ru_utime + cpu1.ru_stime - cpu0.ru_stime) / runs * 1000
    print(f"{name:28s} {wire / runs / 1024:8.2f} KiB/check {cpu:7.2f} ms CPU/check "
          f"{len(lines) / wall:8.0f} requests/s ({len(lines)} requests, {wall:.1f} s)")
    return wire / runs, cpu

print(f"{runs} runs, {parallel} at a time, description {os.path.getsize(work + '/www/UpdateInfo.xml')} bytes")
for n in range(parallel):  # each slot keeps an accepted copy before the kept-cache batch
    check(n, True)
kept_bytes, kept_cpu = batch("checks, cache kept", lambda n: check(n, True))
full_bytes, full_cpu = batch("checks, cache removed", lambda n: check(n, False))
_, curl_cpu = batch("curl, description + signature", curl)
print(f"repeated check: {kept_bytes / 1024:.2f} KiB on the wire (goal: at most 1.5), "
      f"{full_bytes / kept_bytes:.0f}x less than without the cache")
print(f"CPU per check: {kept_cpu / curl_cpu:.2f}x curl's with the cache, "
      f"{full_cpu / curl_cpu:.2f}x without (goal: at most 1.2)")
PY

# A 100-file update from one server: connections opened.
mkdir -p "$work/r1" "$work/r2/many" "$work/upd"
printf '#!/bin/sh\necho 1\n' > "$work/r1/app" && chmod 755 "$work/r1/app"
printf '#!/bin/sh\necho 2\n' > "$work/r2/app" && chmod 755 "$work/r2/app"
for i in $(seq 100); do echo "file $i" > "$work/r2/many/f$i"; done
export SOURCE_DATE_EPOCH=1767225600
out="$work/www/upd"
"$bin/kivora-publish" release --name UpdApp --version 1.0 --app "$work/r1" --out "$out" \
  --url "$bench_url/upd" --key "$work/kivora-sign.key" --expires 36500 >/dev/null
"$bin/kivora-publish" release --name UpdApp --version 2.0 --app "$work/r2" --out "$out" \
  --url "$bench_url/upd" --key "$work/kivora-sign.key" --expires 36500 >/dev/null
cp -a "$work/r1" "$work/installed"
mkdir -p "$work/upd/run" "$work/upd/tmp" && chmod 700 "$work/upd/run"
printf '[UPDATER]\nRUNMODE=hidden\n[UPDATEINFO]\nURL=%s\nDESCRIPTIONKEY=%s\n[APPLICATION]\nNAME=UpdApp\nLOCATION=%s\nROOT=%s\nVERSION=1.0\n[PROXY]\nTYPE=directconnection\n' \
  "$bench_url/upd/UpdateInfo.xml" "$pubkey" "$work/installed/app" "$work/installed/" > "$work/upd/KivoraUpdate.ini"
before="$(wc -l < "$bench_log")"
(cd "$work/upd" && env -u http_proxy -u https_proxy DISPLAY= WAYLAND_DISPLAY= XDG_SESSION_ID=bench \
  HOME="$work/upd/home" XDG_CONFIG_HOME="$work/upd/home/.config" XDG_DATA_HOME="$work/upd/home/.local/share" \
  XDG_STATE_HOME="$work/upd/state" XDG_RUNTIME_DIR="$work/upd/run" TMPDIR="$work/upd/tmp" \
  KIVORA_REGISTRY_DIR="$work/upd/registry" KIVORA_RESTART_COMMAND=/bin/true \
  "$bin/kivoraupdater" -appname UpdApp -mode hidden)
tail -n +"$((before + 1))" "$bench_log" | awk '
  { connections[$1] = 1; requests++; if ($5 == "GET" && $6 ~ /payloads/) payloads++ }
  END { n = 0; for (c in connections) n++;
        printf "100-file update: %d payload requests, %d requests in all over %d connections (goal: at most 2)\n", payloads, requests, n }'
[ "$(cat "$work/installed/app" | tail -1)" = "echo 2" ] || echo "the update did not install" >&2
