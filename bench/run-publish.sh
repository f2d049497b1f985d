#!/usr/bin/env bash
# kivora-publish release beside its peer, in one run: a tree of FILES files
# (MiB in all) published into an empty folder, against `zip -r -q` of the
# same tree plus `sha256sum` of every file; then a second release with 1% of
# the files changed, against the first. Each figure is the best of ROUNDS,
# the two sides alternating, after `sync`.
#
#   bench/run-publish.sh [work folder] [files, default 3000] [MiB, default 300] [rounds, default 3]
#
# Goals: the first release at most 1.5x the peer; the second at most 0.3x the
# first. Builds build-bench/ (Release, no user interface) for the tool, unless
# KIVORA_PUBLISH names one.
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-$(mktemp -d /tmp/kivora-bench-publish-XXXXXX)}"
files="${2:-3000}" mib="${3:-300}" rounds="${4:-3}"
tool="${KIVORA_PUBLISH:-}"   # a kivora-publish already built, instead of building one
if [ -z "$tool" ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVORA_BUILD_TESTS=OFF \
    -DKIVORA_BUILD_UI=OFF >/dev/null
  cmake --build build-bench -j "${KIVORA_JOBS:-2}" --target kivora-publish >/dev/null
  tool=$PWD/build-bench/kivora-publish
fi
mkdir -p "$work" && cd "$work"
rm -rf tree out zipped.zip
trap 'rm -rf "$work/tree" "$work/out" "$work/zipped.zip"' EXIT

# Files of varied sizes (mean MiB/files), partly compressible like programs
# and data: half random bytes, half repeated text.
python3 - "$files" "$mib" <<'PY'
import os, random, sys
files, mib = int(sys.argv[1]), int(sys.argv[2])
random.seed(7)
total = mib << 20
sizes = [random.randint(1, 2 * total // files) for _ in range(files)]
scale = total / sum(sizes)
for i, size in enumerate(sizes):
    size = max(1, int(size * scale))
    path = f"tree/d{i % 40:02d}/s{i % 7}/f{i:05d}.bin"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    half = size // 2
    with open(path, "wb") as f:
        f.write(os.urandom(half))
        f.write((b"kivora bench text line %d\n" % i) * ((size - half) // 26 + 1))
        f.truncate(size)
PY

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); awk "BEGIN { print $e - $s }"; }
ratio() { awk "BEGIN { print $1 / $2 }"; }
best() { printf '%s\n' "$@" | sort -n | head -1; }
peer() { rm -f zipped.zip; zip -r -q zipped.zip tree && find tree -type f -print0 | xargs -0 sha256sum >/dev/null; }
first() { rm -rf out; "$tool" release --name Bench --version 1.0 --app tree --out out --url http://bench.example 2>/dev/null; }
second() { "$tool" release --name Bench --version 2.0 --app tree --out out --url http://bench.example 2>/dev/null; }

ours=() theirs=() again=()
for _ in $(seq "$rounds"); do
  sync; theirs+=("$(seconds peer)")
  sync; ours+=("$(seconds first)")
  # 1% of the files change (their first bytes), then the second release.
  find tree -type f | sort | awk 'NR % 100 == 0' | while read -r f; do
    printf 'changed %s' "$RANDOM" | dd of="$f" conv=notrunc status=none
  done
  sync; again+=("$(seconds second)")
done
o=$(best "${ours[@]}") t=$(best "${theirs[@]}") a=$(best "${again[@]}")
echo "tree: $files files, $(du -sm tree | cut -f1) MiB; best of $rounds"
printf 'zip -r -q + sha256sum      %6.2f s\n' "$t"
printf 'kivora-publish release     %6.2f s   (%.2fx the peer; goal at most 1.5x)\n' "$o" "$(ratio "$o" "$t")"
printf 'second release, 1%% changed %6.2f s   (%.2fx the first; goal at most 0.3x)\n' "$a" "$(ratio "$a" "$o")"
