#!/usr/bin/env bash
# Builds the benchmarks as the updater ships (RelWithDebInfo) and times an
# update that unzips 3,000 files (about 300 MB) over an installed copy with
# rollback enabled, against `cp -a` (the backup) plus `unzip -o` of the same
# tree.
# Arguments go to the benchmark:
#   [work folder] [files, default 3000] [MiB, default 300] [rounds, default 5]
#   [temporary folder, default <work folder>/tmp]
# The rollback folder is made below the temporary folder: on the work
# folder's file system backups are hard links, on another one copies.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVORA_BUILD_TESTS=OFF \
  -DKIVORA_BUILD_UI=OFF -DKIVORA_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "${KIVORA_JOBS:-2}" --target bench_install_unzip
build-bench/bench/bench_install_unzip "$@"
