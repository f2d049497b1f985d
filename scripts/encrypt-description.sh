#!/usr/bin/env bash
# Encrypts an update description into the "enc" form the updater reads:
# "enc" + AES-128-ECB (no padding) of the hexadecimal UTF-16 text.
# Usage: scripts/encrypt-description.sh INPUT OUTPUT [KEY]
#   INPUT  UTF-16LE (with FF FE) or UTF-8 text
#   KEY    16 ASCII characters; defaults to $KIVORA_DESCRIPTION_KEY. Use the
#          key the updater is built with (KIVORA_DEFAULT_DESCRIPTION_KEY) or
#          the one in its settings (UPDATEINFO/KEY).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 INPUT OUTPUT [KEY]" >&2
  exit 2
fi
in="$1"
out="$2"
key="${3:-${KIVORA_DESCRIPTION_KEY:-}}"
if [ "${#key}" -ne 16 ]; then
  echo "encrypt-description: the key must be 16 characters" >&2
  exit 2
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
if data.startswith(b"\xff\xfe"):
    text = data[2:].decode("utf-16-le")
else:
    text = data.decode("utf-8-sig")
units = text.encode("utf-16-le")
digits = "".join("%04X" % (units[i] | units[i + 1] << 8) for i in range(0, len(units), 2))
plain = digits.encode("ascii")
plain += b"\0" * ((-len(plain)) % 16)
if not plain:
    plain = b"\0" * 16
open(sys.argv[2], "wb").write(plain)
' "$in" "$tmp/plain"
keyhex="$(printf '%s' "$key" | od -An -tx1 | tr -d ' \n')"
openssl enc -aes-128-ecb -nopad -K "$keyhex" -in "$tmp/plain" -out "$tmp/cipher" </dev/null
{ printf 'enc'; cat "$tmp/cipher"; } >"$out"
