#!/usr/bin/env bash
# Builds the screenshot program and writes a PNG of every window of the user
# interface into build/ui-shots/ (offscreen platform, no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${KIVORA_JOBS:-2}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVORA_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$jobs" --target ui_screenshots
rm -rf build/ui-shots
QT_QPA_PLATFORM=offscreen build/ui_screenshots build/ui-shots
# The same pictures with the texts of a few shipped languages: Latin with
# umlauts, Cyrillic and Greek (missing glyphs or cut texts show here first).
cmake --build build -j "$jobs" --target kivora_languages
for language in german russian greek; do
  QT_QPA_PLATFORM=offscreen build/ui_screenshots --language "build/lng/$language.xml" \
    "build/ui-shots/$language"
done
# The notification-area icon docked in a tray host (trayer) on a private X
# server, with a balloon.
if command -v xvfb-run >/dev/null && command -v trayer >/dev/null; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/ui_screenshots --tray build/ui-shots
else
  echo "ui-screenshots: xvfb-run or trayer missing, no pictures of the docked icon" >&2
fi
