#!/usr/bin/env bash
# The main job: until the whole update path exists, this builds the updater and
# shows its command-line help.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
build/kivoraupdater --help
