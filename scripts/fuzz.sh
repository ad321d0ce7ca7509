#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes the parser for the given number of
# seconds (default 60), starting from the checked-in corpus.
set -euo pipefail
seconds="${1:-60}"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/install-deps.sh" fuzz
cd "$repo"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target parser_fuzzer -j"$(nproc)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r fuzz/corpus/parser/. "$work/"
"$repo/build/fuzz/fuzz/parser_fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$work"
