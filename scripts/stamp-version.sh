#!/usr/bin/env bash
# Stamps version information into an ELF file as a ".note.package" note (owner
# "FDO", type 0xcafe1a7e, a JSON object), which the updater reads as the file's
# version resource.
#
# Usage: scripts/stamp-version.sh FILE VERSION [key=value...]
#   VERSION  up to four numbers, e.g. 2.1.0.15
#   key      letters, digits and "_", e.g. productName, companyName,
#            internalName, legalCopyright, fileVersion
# A note already in the file is replaced. OBJCOPY names the objcopy to use.
set -euo pipefail
export LC_ALL=C  # lengths and characters below are bytes

die() { echo "stamp-version: $*" >&2; exit 2; }

[[ $# -ge 2 ]] || die "usage: $0 FILE VERSION [key=value...]"
file=$1; version=$2; shift 2
[[ -f $file ]] || die "no such file: $file"
[[ $version =~ ^[0-9]+(\.[0-9]+){0,3}$ ]] || die "bad version: $version"
objcopy=${OBJCOPY:-objcopy}

json_string() {
  local s=$1 out="" c i code
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in
      '"') out+='\"' ;;
      '\') out+='\\' ;;
      *)
        printf -v code '%d' "'$c"
        if ((code >= 0 && code < 32)); then
          printf -v c '\\u%04x' "$code"
        fi
        out+=$c ;;
    esac
  done
  printf '"%s"' "$out"
}

json="{\"type\":\"kivora\",\"version\":$(json_string "$version")"
for pair in "$@"; do
  [[ $pair == *=* ]] || die "expected key=value: $pair"
  key=${pair%%=*}
  [[ $key =~ ^[A-Za-z0-9_]+$ ]] || die "bad key: $key"
  [[ $key != type && $key != version ]] || die "reserved key: $key"
  json+=",$(json_string "$key"):$(json_string "${pair#*=}")"
done
json+="}"

# The note's numbers follow the byte order of the file (EI_DATA: 1 little, 2 big).
magic=$(od -An -c -N4 "$file" | tr -d ' ')
[[ $magic == '177ELF' ]] || die "not an ELF file: $file"
order=$(od -An -tu1 -j5 -N1 "$file" | tr -d ' ')
u32() {
  local v=$1 b0 b1 b2 b3
  b0=$((v & 255)); b1=$(((v >> 8) & 255)); b2=$(((v >> 16) & 255)); b3=$(((v >> 24) & 255))
  if [[ $order == 2 ]]; then
    printf "\\x$(printf %02x $b3)\\x$(printf %02x $b2)\\x$(printf %02x $b1)\\x$(printf %02x $b0)"
  else
    printf "\\x$(printf %02x $b0)\\x$(printf %02x $b1)\\x$(printf %02x $b2)\\x$(printf %02x $b3)"
  fi
}

note=$(mktemp)
trap 'rm -f "$note"' EXIT
length=${#json}
padded=$(((length + 4) / 4 * 4))  # at least one NUL after the text
{
  u32 4
  u32 "$padded"
  u32 $((0xcafe1a7e))
  printf 'FDO\0'
  printf '%s' "$json"
  head -c $((padded - length)) /dev/zero
} >"$note"

"$objcopy" --remove-section .note.package "$file"
"$objcopy" --add-section .note.package="$note" \
  --set-section-flags .note.package=noload,readonly \
  --set-section-alignment .note.package=4 "$file"
