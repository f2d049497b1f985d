#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [release|test|tsan|threadsafety] [extra cmake args]
# release -> build/ (the updater as shipped), test -> build-test/ (sanitizers on),
# tsan -> build-tsan/ (ThreadSanitizer; only the test programs of the threaded
# code: platform, process, transfer, install), threadsafety -> build-tsa/ (clang's
# lock analysis, warnings as errors, over the libraries of the threaded floors;
# nothing in it is run, it only has to compile).
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-release}"; shift || true
jobs="${KIVORA_JOBS:-2}"
case "$kind" in
  release) dir=build; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVORA_BUILD_TESTS=OFF) ;;
  test) dir=build-test; args=(-DCMAKE_BUILD_TYPE=Debug -DKIVORA_SANITIZE=ON -DKIVORA_BUILD_TESTS=ON) ;;
  tsan) dir=build-tsan; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVORA_TSAN=ON -DKIVORA_BUILD_TESTS=ON
          -DKIVORA_BUILD_UI=OFF)
        targets=(--target test_platform test_process test_transfer test_install) ;;
  threadsafety) dir=build-tsa; args=(-DCMAKE_BUILD_TYPE=Debug -DKIVORA_BUILD_TESTS=OFF
          -DKIVORA_BUILD_UI=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
          "-DCMAKE_CXX_FLAGS=-Wthread-safety -Werror")
        targets=(--target kivora_platform kivora_core kivora_description kivora_transfer
                 kivora_install kivora_process) ;;
  *) echo "usage: $0 [release|test|tsan|threadsafety]" >&2; exit 2 ;;
esac
# A compiler cache, when the machine has one, shared by every checkout beside
# this one: paths are hashed relative to the parent folder.
if command -v ccache >/dev/null; then
  base="$(cd .. && pwd)"
  args+=("-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$base;CCACHE_NOHASHDIR=1;ccache"
         "-DCMAKE_C_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$base;CCACHE_NOHASHDIR=1;ccache")
fi
cmake -S . -B "$dir" -G Ninja "${args[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs" ${targets[@]+"${targets[@]}"}
