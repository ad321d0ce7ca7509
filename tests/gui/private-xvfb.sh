# Sourced by the window tests that need a real X server: start_private_xvfb LABEL starts one of
# their own and sets `display` to its number; it is stopped when the sourcing script exits,
# whatever happens there.
#
# Xvfb picks its own display number with -displayfd: it skips every number whose lock file or
# socket is taken, the abstract socket of a server in another mount namespace included (a fixed
# or guessed number can reach that foreign server and be refused). It writes the number once it
# accepts connections.

stop_private_xvfb() {
    if [ -n "${xvfb_pid:-}" ]; then
        kill -TERM "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "${xvfb_dir:-}"
}

start_private_xvfb() {
    local label="$1"
    xvfb_dir="$(mktemp -d)"
    xvfb_pid=""
    trap stop_private_xvfb EXIT
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$xvfb_dir/display" \
        2>"$xvfb_dir/log" &
    xvfb_pid=$!
    display=""
    for _ in $(seq 1 200); do
        display="$(tr -dc 0-9 <"$xvfb_dir/display")"
        [ -n "$display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$display" ]; then
        echo "$label: Xvfb did not start" >&2
        cat "$xvfb_dir/log" >&2
        exit 1
    fi
}
