#!/usr/bin/env bash
# Builds and runs the XML indexing benchmark (CXmlDoc beside pugixml).
# Usage: scripts/bench-xml.sh [files] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVORA_BUILD_BENCH=ON \
  -DKIVORA_BUILD_TESTS=OFF -DKIVORA_BUILD_UI=OFF >/dev/null
cmake --build build-bench -j "${KIVORA_JOBS:-2}" --target bench_xml_index
build-bench/bench/bench_xml_index "$@"
