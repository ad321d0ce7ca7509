#!/usr/bin/env bash
# Starts the real `korvanta --demo` on a private X server (Xvfb) with a private session bus and
# the accessibility bus (at-spi2-core), then reads its accessibility tree through AT-SPI as a
# screen reader does (accessibility-tree.py). Skips (status 77) only where those tools are not
# installed (scripts/install-deps.sh test installs them). Everything it starts is stopped.
# Usage: tests/gui/accessibility-tree.sh KORVANTA_BINARY
set -euo pipefail
binary="${1:?usage: accessibility-tree.sh KORVANTA_BINARY}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher

if [ "${2:-}" != "--on-bus" ]; then
    for tool in Xvfb dbus-daemon dbus-run-session "$launcher" "$python"; do
        if ! command -v "$tool" >/dev/null; then
            echo "accessibility tree: $tool is missing (scripts/install-deps.sh test); skipped"
            exit 77
        fi
    done
    if ! "$python" -c 'import pyatspi' 2>/dev/null; then
        echo "accessibility tree: python3-pyatspi is missing (scripts/install-deps.sh test); skipped"
        exit 77
    fi
    . "$(dirname "${BASH_SOURCE[0]}")/private-xvfb.sh"
    start_private_xvfb "accessibility tree"
    status=0
    # A session bus of its own, ended with everything on it when the inner run returns.
    DISPLAY=":$display" timeout -k 5 100 dbus-run-session -- "$0" "$binary" --on-bus ||
        status=$?
    exit "$status"
fi

scratch="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -m 700 "$scratch/runtime" "$scratch/config" "$scratch/state" "$scratch/data"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config"
export XDG_STATE_HOME="$scratch/state" XDG_DATA_HOME="$scratch/data" HOME="$scratch"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
export NO_AT_BRIDGE=0 LC_ALL=C.UTF-8
export LSAN_OPTIONS="suppressions=$here/smoke-lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset WAYLAND_DISPLAY

# The accessibility bus; its registry daemon is started on it when first asked for.
"$launcher" --launch-immediately >"$scratch/launcher.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1; then
        break
    fi
    sleep 0.1
done

"$binary" --demo >"$scratch/out" 2>"$scratch/err" &
pids+=($!)

status=0
timeout -k 5 60 "$python" "$here/accessibility-tree.py" || status=$?
if [ "$status" -ne 0 ]; then
    echo "accessibility tree: failed with status $status" >&2
    tail -n 20 "$scratch/err" >&2 || true
fi
exit "$status"
