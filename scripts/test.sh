#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
scripts/build.sh test
export KIVORA_RELEASE_DIR="$PWD/build"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
cd build-test
ctest --output-on-failure -j "${KIVORA_JOBS:-2}" --timeout 300
