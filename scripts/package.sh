#!/usr/bin/env bash
# Builds the Debian package from the release preset in build/package: the program in /usr/bin,
# the PAM service file in /etc/pam.d, the manual page, the shell completions, the desktop entry,
# icon and AppStream metadata, with Depends computed from the linked shared libraries.
# Prints the package's path on the last line.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/install-deps.sh" package
build="$repo/build/package"
cmake --preset release -S "$repo" -B "$build" -DKORVANTA_BUILD_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_SYSCONFDIR=/etc >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/korvanta_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/korvanta_*.deb
