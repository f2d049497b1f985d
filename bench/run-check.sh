#!/usr/bin/env bash
# The background check's own cost: a whole `kivoraupdater -checkforupdates`
# process (no key, a small description with no new version, nginx on
# loopback) beside `curl -s -o /dev/null` of the same description, RUNS of
# each alternating; prints both medians and their ratio.
#
#   bench/run-check.sh [runs, default 21]
#
# Goal: a median ratio of at most 1.15. Uses build/kivoraupdater (the
# release build) unless KIVORA_UPDATER names another.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-21}"
updater="${KIVORA_UPDATER:-$PWD/build/kivoraupdater}"
[ -x "$updater" ] || { echo "no updater at $updater (scripts/build.sh release)" >&2; exit 2; }
source bench/bench-nginx.sh
bench_nginx_start

printf '<UPDATEINFO><GENERAL><VERSION>1.0.0.0</VERSION><CHECKSEPARATELY>false</CHECKSEPARATELY></GENERAL></UPDATEINFO>' |
  iconv -f UTF-8 -t UTF-16 > "$work/www/UpdateInfo.xml"
mkdir -p "$work/app" "$work/state" "$work/run" && chmod 700 "$work/run"
printf '[APPLICATION]\nNAME=BenchApp\nVERSION=1.0.0.0\n' > "$work/app/KivoraUpdate.ini"

/usr/bin/python3 - "$updater" "$bench_url/UpdateInfo.xml" "$work" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
updater, url, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
env = dict(os.environ, DISPLAY="", WAYLAND_DISPLAY="", XDG_SESSION_ID="bench",
           XDG_STATE_HOME=f"{work}/state", XDG_RUNTIME_DIR=f"{work}/run", HOME=f"{work}/home",
           XDG_CONFIG_HOME=f"{work}/home/.config", XDG_DATA_HOME=f"{work}/home/.local/share",
           KIVORA_REGISTRY_DIR=f"{work}/registry")
for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
    env.pop(name, None)
commands = {
    "kivoraupdater -checkforupdates": [updater, "-checkforupdates", "-updatefile", url],
    "curl -s -o /dev/null": ["curl", "-s", "-o", "/dev/null", url],
}
expected = {"kivoraupdater -checkforupdates": 2, "curl -s -o /dev/null": 0}
times = {name: [] for name in commands}
for _ in range(2):  # warm the page cache and nginx
    for argv in commands.values():
        subprocess.run(argv, env=env, cwd=f"{work}/app", stdout=subprocess.DEVNULL)
for _ in range(runs):
    for name, argv in commands.items():
        start = time.perf_counter()
        code = subprocess.run(argv, env=env, cwd=f"{work}/app", stdout=subprocess.DEVNULL).returncode
        times[name].append((time.perf_counter() - start) * 1000)
        if code != expected[name]:
            sys.exit(f"{name} exited with {code}")
medians = {name: statistics.median(t) for name, t in times.items()}
for name, median in medians.items():
    print(f"{name:34s} median {median:6.1f} ms over {runs} runs")
ratio = medians["kivoraupdater -checkforupdates"] / medians["curl -s -o /dev/null"]
print(f"median ratio {ratio:.2f} (goal: at most 1.15)")
PY
