#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs `korvanta scan` on the given
# paths (default: the current folder). Extra arguments go to `korvanta scan`.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/install-deps.sh" run
cmake --preset release -S "$repo" -DKORVANTA_BUILD_BENCH=OFF >/dev/null
cmake --build "$repo/build/release" --target korvanta -j"$(nproc)" >/dev/null
exec "$repo/build/release/src/korvanta" scan "$@"
