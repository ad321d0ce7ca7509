#!/usr/bin/env bash
# Starts the real `korvanta --demo` on a private X server (Xvfb), waits for its main window,
# asks it to quit with SIGTERM and expects a clean exit with status 0.
# Usage: tests/gui/smoke.sh KORVANTA_BINARY
set -euo pipefail
binary="${1:?usage: smoke.sh KORVANTA_BINARY}"

if [ "${2:-}" != "--on-display" ]; then
    for tool in Xvfb xwininfo; do
        command -v "$tool" >/dev/null || { echo "smoke: $tool is missing (scripts/install-deps.sh test)" >&2; exit 1; }
    done
    . "$(dirname "${BASH_SOURCE[0]}")/private-xvfb.sh"
    start_private_xvfb "smoke"
    status=0
    DISPLAY=":$display" "$0" "$binary" --on-display || status=$?
    exit "$status"
fi

scratch="$(mktemp -d)"
pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -m 700 "$scratch/runtime" "$scratch/config" "$scratch/state" "$scratch/data"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config"
export XDG_STATE_HOME="$scratch/state" XDG_DATA_HOME="$scratch/data" HOME="$scratch"
export QT_QPA_PLATFORM=xcb
# Window titles are UTF-8; xwininfo prints them only under a UTF-8 locale.
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export LSAN_OPTIONS="suppressions=$here/smoke-lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

"$binary" --demo >"$scratch/out" 2>"$scratch/err" &
pid=$!

# The window's title is its page, followed by the application's name.
found=""
for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "smoke: korvanta ended before its window appeared" >&2
        cat "$scratch/err" >&2
        exit 1
    fi
    if xwininfo -root -tree | grep -q '"Variables — Korvanta"'; then
        found=yes
        break
    fi
    sleep 0.1
done
if [ -z "$found" ]; then
    echo "smoke: no window titled \"Variables — Korvanta\" appeared" >&2
    xwininfo -root -tree >&2 || true
    exit 1
fi
geometry="$(xwininfo -name "Variables — Korvanta")"
width="$(awk '/Width:/ {print $2}' <<<"$geometry")"
height="$(awk '/Height:/ {print $2}' <<<"$geometry")"
if [ "$width" -lt 800 ] || [ "$height" -lt 560 ]; then
    echo "smoke: the window is ${width}x${height}, smaller than its minimum" >&2
    exit 1
fi

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
if [ "$status" -ne 0 ]; then
    echo "smoke: korvanta exited with status $status after SIGTERM" >&2
    cat "$scratch/err" >&2
    exit 1
fi
echo "smoke: the window appeared (${width}x${height}) and korvanta quit cleanly"
