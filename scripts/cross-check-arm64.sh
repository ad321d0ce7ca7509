#!/usr/bin/env bash
# Cross-compiles the layers that need neither Qt nor the keyring's GLib libraries for arm64
# (aarch64) with Debian's cross compiler, with the project's warnings as errors, and packs each
# layer into a static library. It shows that the core builds on a processor other than x86-64;
# nothing is linked into a program or run. Needs `scripts/install-deps.sh cross`.
# Usage: scripts/cross-check-arm64.sh [output folder]   (default: build/arm64)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$repo/build/arm64}"
compiler=aarch64-linux-gnu-g++
archiver=aarch64-linux-gnu-ar
layers=(records posix inventory parser process scanner audit launch auth services vault)
# The keyring store talks to libsecret through GLib, whose arm64 headers cannot be installed
# beside the amd64 ones on Debian 12; the rest of the vault layer is plain C++.
needs_glib=(vault/ServiceConnection.cpp vault/ItemTags.cpp vault/KeyringVault.cpp)

command -v "$compiler" >/dev/null || {
    echo "cross-check-arm64: $compiler is missing; run scripts/install-deps.sh cross" >&2
    exit 3
}
# The warning flags from cmake/Warnings.cmake, so the cross build is held to the same set.
mapfile -t warnings < <(sed -n '/target_compile_options(korvanta_warnings INTERFACE$/,/)/p' \
    "$repo/cmake/Warnings.cmake" | grep -o -- '-W[^ )]*')
[ ${#warnings[@]} -gt 0 ] || { echo "cross-check-arm64: no warning flags found" >&2; exit 1; }
flags=(-std=c++20 -O2 -fPIC "${warnings[@]}" -Werror -I"$repo/src")

rm -rf "$out"
mkdir -p "$out"
sources=()
for layer in "${layers[@]}"; do
    for source in "$repo"/src/"$layer"/*.cpp; do
        relative="${source#"$repo"/src/}"
        [[ " ${needs_glib[*]} " == *" $relative "* ]] && continue
        sources+=("$relative")
    done
done

compile() {
    local relative="$1" object="$out/${1%.cpp}.o"
    mkdir -p "$(dirname "$object")"
    "$compiler" "${flags[@]}" -c "$repo/src/$relative" -o "$object"
}
export -f compile
export compiler out repo
export flags_joined="${flags[*]}"
# Each job re-splits the flags (none has a space in it).
printf '%s\n' "${sources[@]}" |
    xargs -P "$(nproc)" -I{} bash -c 'flags=($flags_joined); compile "$1"' _ {}

for layer in "${layers[@]}"; do
    "$archiver" rcs "$out/libkorvanta_$layer.a" "$out/$layer"/*.o
done
machine="$(file -b "$out/records/Uuid.o")"
echo "cross-check-arm64: ${#sources[@]} sources of ${#layers[@]} layers built for arm64 ($machine)"
