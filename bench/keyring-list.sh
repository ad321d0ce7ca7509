#!/usr/bin/env bash
# Measures listing 1,000 keyring items through the store against secret-tool, inside a
# private session bus and keyring. Builds nothing: run the release preset first.
# Usage: bench/keyring-list.sh [BUILD_DIR] [BENCHMARK_ARG]...   (default: build/release)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build/release}"
shift || true
program="$build/bench/korvanta_keyring_bench"
[ -x "$program" ] || { echo "keyring-list: $program not built" >&2; exit 2; }
exec "$repo/tests/support/keyring-session.sh" "$program" "$@"
