#!/usr/bin/env bash
# Start-up benchmark: the time from the start of the process until its first
# window is mapped on a private Xvfb display, for the updater in full mode (its
# user-interface module unpacked and loaded, the application object made, the
# wizard showing its first page) and for a minimal Qt Widgets program that
# shows one window, taken in turns in one run.
# Usage: bench/run-startup-wizard.sh [rounds [--no-bus]]   (uses the release build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-21}"
[[ -x build/kivoraupdater ]] || scripts/build.sh release
out=build/bench-startup
mkdir -p "$out"
g++ -O2 -std=c++20 bench/startup/map_timer.cpp $(pkg-config --cflags --libs xcb) -o "$out/map_timer"
g++ -O2 -std=c++20 -fPIC bench/startup/qt_minimal_window.cpp \
  $(pkg-config --cflags --libs Qt6Widgets) -o "$out/qt_minimal_window"

work="$(mktemp -d)"
xvfb_pid=""
bus_pid=""
cleanup() {
  if [[ -n "$bus_pid" ]]; then kill "$bus_pid" 2>/dev/null || true; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 80 99); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=$n; break; fi
done
[[ -n "$display" ]] || { echo "no free display number" >&2; exit 1; }
# -noreset: the server would otherwise reset whenever its last client leaves,
# between two programs, and refuse the next one meanwhile.
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
export DISPLAY=":$display"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# A desktop session has a session bus, which both programs connect to when
# they show a window (the accessibility bridge). Without one each would try
# to start one at that moment, which no desktop does. A private bus stands in
# for the session's; --no-bus measures without any.
if [[ "${2:-}" != "--no-bus" ]] && command -v dbus-daemon >/dev/null; then
  { read -r bus_address; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS="$bus_address"
else
  unset DBUS_SESSION_BUS_ADDRESS
fi

mkdir -p "$work/updater" "$work/app" "$work/home" "$work/tmp"
chmod 700 "$work/tmp"
printf '#!/bin/sh\n' > "$work/app/app"
printf '[UPDATER]\r\nRUNMODE=full\r\n[UPDATEINFO]\r\nURL=http://127.0.0.1:9/UpdateInfo.xml\r\n[APPLICATION]\r\nNAME=BenchApp\r\nLOCATION=%s\r\nROOT=%s\r\nVERSION=1.0\r\n' \
  "$work/app/app" "$work/app/" > "$work/updater/KivoraUpdate.ini"
updater="$PWD/build/kivoraupdater"

root="$PWD"
updater_once() {
  (cd "$work/updater" && HOME="$work/home" TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/tmp" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_STATE_HOME="$work/home/.local/state" KIVORA_REGISTRY_DIR="$work/home/registry" \
    XDG_SESSION_ID=bench "$root/$out/map_timer" 1 -- "$updater" -mode full)
}
# One warm-up of each, then the rounds in turns.
"$out/map_timer" 1 -- "$out/qt_minimal_window" >/dev/null
updater_once >/dev/null
: > "$work/qt.txt"; : > "$work/updater.txt"
for _ in $(seq "$rounds"); do
  "$out/map_timer" 1 -- "$out/qt_minimal_window" >> "$work/qt.txt"
  updater_once >> "$work/updater.txt"
done
median() { sort -n "$1" | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
qt="$(median "$work/qt.txt")"
upd="$(median "$work/updater.txt")"
echo "rounds: $rounds (medians, ms from process start to the first window mapped)"
echo "minimal Qt Widgets window: $qt ms   ($(tr '\n' ' ' < "$work/qt.txt"))"
echo "updater, first wizard page: $upd ms   ($(tr '\n' ' ' < "$work/updater.txt"))"
awk -v u="$upd" -v q="$qt" 'BEGIN {printf "ratio: %.2fx (goal: at most 1.5x and under 300 ms)\n", u / q}'
