#!/usr/bin/env bash
# Shows that reading is bounded by the longest line kept, not by the file: a 4 GiB sparse .env
# without a single line feed is scanned by the release program under a 2 GiB address-space
# limit, and the scan ends with its report and the skipped-line notice. Builds nothing: run
# the release preset first. Not for the sanitizer build, whose runtime reserves far more
# address space than any limit this small allows.
# Usage: bench/huge-line.sh [BUILD_DIR]   (default: build/release)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build/release}"
program="$build/src/korvanta"
[ -x "$program" ] || { echo "huge-line: $program not built" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree"
truncate -s 4G "$work/tree/.env"
export XDG_STATE_HOME="$work/state"

status=0
/usr/bin/time -f '%e s, peak resident %M KiB' \
    bash -c 'ulimit -v 2097152 && exec "$0" scan --json "$1"' "$program" "$work/tree" \
    >"$work/report.json" || status=$?
echo "exit status: $status"
notice="$work/tree/.env: 1 unsupported or non-literal lines."
if [ "$status" -eq 0 ] && grep -qF "\"$notice\"" "$work/report.json"; then
    echo "report with the notice: $notice"
else
    echo "huge-line: no report with the skipped-line notice" >&2
    exit 1
fi
