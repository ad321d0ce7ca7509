#!/usr/bin/env bash
# Renders every page of the window and both editors in demo mode, in the light and the dark
# appearance, to docs/screenshots/*.png. Drawn on Qt's offscreen platform with the DejaVu
# fonts, so no display is needed.
# Usage: scripts/screenshots.sh [BUILD_FOLDER]   (default: build/debug, the debug preset)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build/debug}"
"$repo/scripts/install-deps.sh" test
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset debug -S "$repo" -B "$build" >/dev/null
fi
cmake --build "$build" --target korvanta_screenshots -j"$(nproc)" >/dev/null

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
chmod 700 "$scratch"
mkdir -p "$repo/docs/screenshots"
# Demo mode writes nothing; its own folders keep Qt from reaching into the real home.
XDG_RUNTIME_DIR="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" \
    QT_QPA_PLATFORM=offscreen QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu \
    "$build/tests/korvanta_screenshots" "$repo/docs/screenshots"
