#!/usr/bin/env bash
# Encrypts an update description into the "enc" form the updater reads; a
# thin wrapper of `kivora-sign encrypt` kept for older callers.
# Usage: scripts/encrypt-description.sh INPUT OUTPUT [KEY]
#   INPUT  UTF-16LE (with FF FE) or UTF-8 text
#   KEY    16 ASCII characters; defaults to $KIVORA_DESCRIPTION_KEY. Use the
#          key the updater is built with (KIVORA_DEFAULT_DESCRIPTION_KEY) or
#          the one in its settings (UPDATEINFO/KEY).
# KIVORA_SIGN names the tool; default build/kivora-sign of this checkout.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 INPUT OUTPUT [KEY]" >&2
  exit 2
fi
tool="${KIVORA_SIGN:-$(cd "$(dirname "$0")/.." && pwd)/build/kivora-sign}"
key="${3:-${KIVORA_DESCRIPTION_KEY:-}}"
exec "$tool" encrypt "$1" "$2" --aeskey "$key"
