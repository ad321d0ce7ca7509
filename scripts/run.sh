#!/usr/bin/env bash
# Installs what is missing, builds the release preset and opens the window on sample data
# (`korvanta --demo`). With arguments it runs `korvanta` with them instead, for example
# `scripts/run.sh scan ~/projects` or `scripts/run.sh vault list`.
# It says what it is doing on standard error, and shows the build's progress: a first build
# takes several minutes on a small machine.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
say() { printf 'run.sh: %s\n' "$*" >&2; }

say "checking the Debian packages Korvanta needs (installing any that are missing)"
"$repo/scripts/install-deps.sh" run
say "configuring the release build in build/release"
cmake --preset release -S "$repo" -DKORVANTA_BUILD_BENCH=OFF >/dev/null
if [ -x "$repo/build/release/src/korvanta" ]; then
    say "bringing build/release/src/korvanta up to date"
else
    say "building korvanta for the first time; this takes several minutes"
fi
# Only the progress lines of standard output, so a long build shows it is moving without pages
# of compiler commands; the compiler's warnings and errors (standard error) pass unchanged.
set +e
cmake --build "$repo/build/release" --target korvanta -j"$(nproc)" |
    grep --line-buffered -E '^\[ *[0-9]+%\]' >&2
status="${PIPESTATUS[0]}"
set -e
if [ "$status" -ne 0 ]; then
    say "the build failed (status $status)"
    exit 1
fi
if [ $# -eq 0 ]; then
    say "opening the window on sample data (korvanta --demo)"
    exec "$repo/build/release/src/korvanta" --demo
fi
exec "$repo/build/release/src/korvanta" "$@"
