#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [release|test] [extra cmake args]
# release -> build/ (the updater as shipped), test -> build-test/ (sanitizers on).
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-release}"; shift || true
jobs="${KIVORA_JOBS:-2}"
case "$kind" in
  release) dir=build; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVORA_BUILD_TESTS=OFF) ;;
  test) dir=build-test; args=(-DCMAKE_BUILD_TYPE=Debug -DKIVORA_SANITIZE=ON -DKIVORA_BUILD_TESTS=ON) ;;
  *) echo "usage: $0 [release|test]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${args[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
