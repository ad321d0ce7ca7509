#!/usr/bin/env bash
# Builds the two Debian packages from a release build: `korvanta` (the command line in /usr/bin,
# the PAM service file in /etc/pam.d, the manual page and the shell completions) and
# `korvanta-window` (the window's program, the desktop entry, icon and AppStream metadata), each
# with Depends computed from the shared libraries it links.
# The release build tree build/release is reused when it exists (only its install folders are
# set for a system install); otherwise it is made from the release preset without benchmarks.
# Says what it does on standard error; prints the packages' paths on standard output, one a line.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build/release"
step() { echo "package: $*" >&2; }

step "checking the build and packaging tools (scripts/install-deps.sh package)"
"$repo/scripts/install-deps.sh" package >&2
install_dirs=(-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_SYSCONFDIR=/etc)
if [ -f "$build/CMakeCache.txt" ]; then
    step "reusing the release build in $build"
    cmake -S "$repo" -B "$build" "${install_dirs[@]}" >/dev/null
else
    step "configuring a release build in $build"
    cmake --preset release -S "$repo" -B "$build" -DKORVANTA_BUILD_BENCH=OFF \
        "${install_dirs[@]}" >/dev/null
fi
jobs="$(nproc)"
step "building korvanta and korvanta-window with $jobs jobs (a first build takes minutes)"
# Only the build's progress lines; the compiler's warnings and errors pass unchanged.
set +e
cmake --build "$build" -j"$jobs" --target korvanta korvanta-window korvanta_manual |
    grep --line-buffered -E '^\[ *[0-9]+%\]' >&2
status="${PIPESTATUS[0]}"
set -e
[ "$status" -eq 0 ] || { step "the build failed (status $status)"; exit 1; }
rm -f "$build"/korvanta_*.deb "$build"/korvanta-window_*.deb
step "packaging with cpack -G DEB"
(cd "$build" && cpack -G DEB >/dev/null)
for deb in "$build"/korvanta_*.deb "$build"/korvanta-window_*.deb; do
    [ -f "$deb" ] || { echo "package: cpack made no $deb" >&2; exit 1; }
    step "built $(basename "$deb")"
    echo "$deb"
done
