#!/usr/bin/env bash
# Builds the benchmarks in release mode and compares CCopyFile with cp and
# CUnzipper with unzip. Arguments go to the benchmark:
#   [work folder] [copy MiB, default 1024] [zip files, default 3000] [zip MiB, default 300]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVORA_BUILD_TESTS=OFF \
  -DKIVORA_BUILD_UI=OFF -DKIVORA_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "${KIVORA_JOBS:-2}" --target bench_copy_unzip
build-bench/bench/bench_copy_unzip "$@"
