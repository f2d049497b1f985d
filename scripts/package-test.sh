#!/usr/bin/env bash
# Makes the packages of a release build (cpack: .tar.gz and .deb), unpacks
# the .deb with `dpkg -x` into a clean temporary folder and runs the demo
# update with the programs and language files from there. Exit code 0 when
# the installed updater brought Sample App 2.0.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release
(cd build && cpack -G "TGZ;DEB" >/dev/null)
deb=$(ls -t build/kivora-updater_*.deb | head -1)
tgz=$(ls -t build/kivora-updater-*.tar.gz | head -1)
root=$(mktemp -d /tmp/kivora-package-XXXXXX)
trap 'rm -rf "$root"' EXIT
echo "== $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\|Recommends\):/  \1:/p'
dpkg -x "$deb" "$root"
for f in usr/bin/kivoraupdater usr/bin/UpdaterCopy usr/bin/kivora-sign usr/bin/kivora-publish \
  usr/share/kivora-updater/lng/german.xml; do
  [ -e "$root/$f" ] || { echo "package-test: $f is missing from the .deb" >&2; exit 1; }
done
listing=$(tar -tzf "$tgz")
# Stripped programs, the updater (with its window module inside) at most
# 5 MB; the debug information in the dbgsym package, found by build id.
size=$(stat -c %s "$root/usr/bin/kivoraupdater")
[ "$size" -le $((5 * 1000 * 1000)) ] || {
  echo "package-test: the packaged updater has $size bytes, more than 5 MB" >&2; exit 1; }
if readelf -S "$root/usr/bin/kivoraupdater" | grep -q '\.debug_info'; then
  echo "package-test: the packaged updater is not stripped" >&2; exit 1
fi
ddeb=$(ls -t build/kivora-updater-dbgsym_*.ddeb | head -1)
id=$(readelf -n "$root/usr/bin/kivoraupdater" | sed -n 's/.*Build ID: \(..\)\(.*\)/\1\/\2/p')
debugfiles=$(dpkg-deb -c "$ddeb")
grep -q "usr/lib/debug/.build-id/$id.debug" <<<"$debugfiles" || {
  echo "package-test: $ddeb lacks the updater's debug information" >&2; exit 1; }
echo "  kivoraupdater: $size bytes, stripped; debug information in $ddeb"
for tool in kivora-sign kivora-publish; do
  grep -q "/bin/$tool\$" <<<"$listing" || {
    echo "package-test: $tool is missing from $tgz" >&2; exit 1; }
done
KIVORA_DEMO_BIN="$root/usr/bin" KIVORA_DEMO_LNG="$root/usr/share/kivora-updater/lng" \
  scripts/demo.sh
echo "package-test: the updater installed from the .deb ran the demo update"
