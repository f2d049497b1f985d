#!/usr/bin/env bash
# Runs the test command the way a new machine would: in a fresh clone of the
# committed HEAD, with HOME, the XDG folders and the per-user font cache in
# empty folders, so nothing a developer's account has set up (a font cache,
# a configuration, files left by earlier runs) can make the tests pass.
#
#   scripts/fresh-check.sh            the whole test command (.ci/run)
#   scripts/fresh-check.sh --busy     the UI and whole-run tests, twice: once
#                                     alone, once beside a second build and two
#                                     busy loops, to shake out waits that only
#                                     hold on a quiet machine
#
# The compiler cache stays where it is (it changes no result, only the time).
# The clone and its folders are removed at the end unless KEEP=1.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-}"
work="$(mktemp -d)"
cleanup() {
  jobs -p | xargs -r kill 2>/dev/null || true
  pkill -f "$work/repo/build-load" 2>/dev/null || true
  [ "${KEEP:-0}" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT

git clone -q "$source_dir" "$work/repo"
mkdir -p "$work/home" "$work/cache" "$work/config" "$work/data" "$work/state"
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir 2>/dev/null || echo "$HOME/.cache/ccache")}"
fi
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
unset XDG_RUNTIME_DIR TMPDIR DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
cd "$work/repo"

if [ "$mode" != "--busy" ]; then
  CI=true bash .ci/run </dev/null
  exit
fi

# The UI and whole-run tests once alone, then with the machine busy.
scripts/install-deps.sh >/dev/null
scripts/build.sh release >/dev/null
scripts/build.sh test >/dev/null
export KIVORA_RELEASE_DIR="$PWD/build" QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_ui_tests() {
  (cd build-test && ctest --output-on-failure -j 2 --timeout 300 -L '^(ui|integration)$')
}
status=0
echo "fresh-check: UI and whole-run tests on a quiet machine"
run_ui_tests || status=1
echo "fresh-check: the same beside a second build and two busy loops"
for _ in 1 2; do (while :; do :; done) & done
(rm -rf build-load && cmake -S . -B build-load -G Ninja -DKIVORA_BUILD_TESTS=ON \
  -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null && cmake --build build-load -j 2 >/dev/null 2>&1) &
run_ui_tests || status=1
exit $status
