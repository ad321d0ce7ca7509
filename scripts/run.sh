#!/usr/bin/env bash
# Installs what is missing, builds the release preset and opens the window on sample data
# (`korvanta --demo`). With arguments it runs `korvanta` with them instead, for example
# `scripts/run.sh scan ~/projects` or `scripts/run.sh vault list`.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/install-deps.sh" run
cmake --preset release -S "$repo" -DKORVANTA_BUILD_BENCH=OFF >/dev/null
cmake --build "$repo/build/release" --target korvanta -j"$(nproc)" >/dev/null
if [ $# -eq 0 ]; then
    exec "$repo/build/release/src/korvanta" --demo
fi
exec "$repo/build/release/src/korvanta" "$@"
