#!/usr/bin/env bash
# Builds the tests of the code that starts threads (the scanner's pools, the services, the
# model and its background tasks) with ThreadSanitizer, warnings as errors, and runs them.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/install-deps.sh" test
cd "$repo"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)"
ctest --preset tsan -j"$(nproc)"
