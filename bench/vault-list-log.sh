#!/usr/bin/env bash
# Times `korvanta vault list` with an empty activity log and with a log of about 100 MB, inside
# a private session bus and keyring. A command that only records reads the log's first line,
# so both should take about as long. Builds nothing.
# Usage: bench/vault-list-log.sh [KORVANTA_BINARY] [MEGABYTES]   (default: build/release/korvanta, 100)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

inner() {
    local program="$1" megabytes="$2"
    state="$(mktemp -d)"  # global: the EXIT trap still needs it
    trap 'rm -rf "$state"' EXIT
    export XDG_STATE_HOME="$state" XDG_CONFIG_HOME="$state/config"
    mkdir -m 0700 -p "$state/Korvanta"
    time_list() {
        local start end
        start=$(date +%s%N)
        for _ in 1 2 3 4 5; do "$program" vault list >/dev/null; done
        end=$(date +%s%N)
        echo "$(( (end - start) / 5000000 )) ms per vault list ($1)"
    }
    time_list "empty log"
    # Recent events (each start's own line makes the log grow a little between runs).
    python3 - "$state/Korvanta/audit.jsonl" "$megabytes" <<'PY'
import sys, time, uuid, json
path, megabytes = sys.argv[1], int(sys.argv[2])
now = time.time() - 978307200
line_of = lambda i: json.dumps({"id": str(uuid.uuid4()).upper(), "timestamp": now - 3600 + i * 1e-4,
    "action": "Source read", "subject": "/home/user/projects/app%06d/.env" % (i % 1000000),
    "detail": "Read 3 assignments.", "processID": 4242}, separators=(",", ":")) + "\n"
with open(path, "w") as out:
    written, i = 0, 0
    while written < megabytes << 20:
        text = line_of(i); out.write(text); written += len(text); i += 1
PY
    chmod 0600 "$state/Korvanta/audit.jsonl"
    echo "log: $(du -m "$state/Korvanta/audit.jsonl" | cut -f1) MB"
    time_list "${megabytes} MB log"
}

if [ "${1:-}" = "--inner" ]; then
    shift
    inner "$@"
else
    program="${1:-$repo/build/release/korvanta}"
    megabytes="${2:-100}"
    [ -x "$program" ] || { echo "vault-list-log: $program not built" >&2; exit 2; }
    exec "$repo/tests/support/keyring-session.sh" "$0" --inner "$program" "$megabytes"
fi
