#!/usr/bin/env bash
# A private D-Bus session bus with a fresh, unlocked login keyring, for tests that use the
# Secret Service. Nothing of the real session (bus, keyrings, display) is touched.
#
#   keyring-session.sh COMMAND [ARG]...
#       Starts the bus and the keyring daemon in a new temporary folder, runs COMMAND with
#       DBUS_SESSION_BUS_ADDRESS and the XDG folders pointing there, stops both daemons,
#       removes the folder and exits with COMMAND's status.
#   keyring-session.sh lock
#   keyring-session.sh unlock
#       Only inside a session: restarts the keyring daemon over the same keyring files, locked
#       (as after a log-in without the keyring password) or unlocked again. Returns once the
#       new daemon answers on the bus.
#
# The daemons stay children of the session process, which reaps them; a restart is therefore
# requested through a control FIFO and carried out by the session process itself.
set -euo pipefail

readonly password="korvanta-test-keyring"
readonly control_variable="KORVANTA_KEYRING_CONTROL"
# Tests find this script through the environment to lock and unlock the keyring.
KORVANTA_KEYRING_SESSION="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
export KORVANTA_KEYRING_SESSION

fail() {
    echo "keyring-session: $*" >&2
    exit 125
}

# Asks the session that owns the control FIFO to restart its keyring daemon.
request_restart() {
    local mode="$1"
    local control="${!control_variable:-}"
    [ -p "$control" ] || fail "'$mode' works only inside a keyring session"
    local reply
    reply="$(mktemp -u "$(dirname "$control")/reply.XXXXXX")"
    mkfifo -m 600 "$reply"
    echo "$mode $reply" >"$control"
    local answer=""
    read -r -t 60 answer <"$reply" || true
    rm -f "$reply"
    [ "$answer" = "ok" ] || fail "could not restart the keyring daemon ($mode): ${answer:-no answer}"
}

case "${1:-}" in
"") fail "usage: keyring-session.sh COMMAND [ARG]... | lock | unlock" ;;
lock | unlock)
    request_restart "$1"
    exit 0
    ;;
esac

root="$(mktemp -d "${TMPDIR:-/tmp}/korvanta-keyring.XXXXXX")"
bus_pid=""
keyring_pid=""
command_pid=""

stop() {
    local pid="$1"
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
}

cleanup() {
    if [ -n "$command_pid" ]; then
        kill -- "-$command_pid" 2>/dev/null || true
        wait "$command_pid" 2>/dev/null || true
    fi
    stop "$keyring_pid"
    stop "$bus_pid"
    rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

chmod 700 "$root"
mkdir -m 700 "$root/runtime" "$root/data" "$root/config" "$root/cache"
# These must be set before the bus starts: a daemon the bus activates inherits its environment.
export XDG_RUNTIME_DIR="$root/runtime"
export XDG_DATA_HOME="$root/data"
export XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache"
# Without a display an unlock prompt is dismissed at once instead of waiting for a person.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" \
    --print-address=3 3>"$root/bus-address" </dev/null 2>>"$root/bus.log" &
bus_pid=$!
for _ in $(seq 200); do
    [ -s "$root/bus-address" ] && break
    kill -0 "$bus_pid" 2>/dev/null || fail "dbus-daemon did not start"
    sleep 0.05
done
[ -s "$root/bus-address" ] || fail "dbus-daemon printed no address"
DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$root/bus-address")"
export DBUS_SESSION_BUS_ADDRESS

login_locked() {
    gdbus call --session --dest org.freedesktop.secrets \
        --object-path /org/freedesktop/secrets/collection/login \
        --method org.freedesktop.DBus.Properties.Get \
        org.freedesktop.Secret.Collection Locked
}

# The process id of whoever owns the Secret Service name, or nothing. Asking the bus itself
# never activates a daemon.
secrets_owner_pid() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets \
        2>/dev/null | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p' || true
}

# Starts the keyring daemon as a child of this shell and waits until it owns its bus name.
# Clients must not call before that, or the bus activates a second, locked daemon.
start_keyring() {
    local mode="$1"
    if [ "$mode" = unlock ]; then
        printf '%s' "$password" |
            gnome-keyring-daemon --replace --foreground --unlock --components=secrets \
                >>"$root/keyring.log" 2>&1 &
    else
        gnome-keyring-daemon --replace --foreground --components=secrets \
            </dev/null >>"$root/keyring.log" 2>&1 &
    fi
    keyring_pid=$!
    # Waiting for the name alone is not enough after a restart: the bus may not yet have seen
    # the old daemon go, and a call in that gap activates a second, locked daemon.
    local owner=""
    for _ in $(seq 200); do
        owner="$(secrets_owner_pid)"
        [ "$owner" = "$keyring_pid" ] && break
        kill -0 "$keyring_pid" 2>/dev/null || { echo "gnome-keyring-daemon exited"; return 1; }
        sleep 0.05
    done
    [ "$owner" = "$keyring_pid" ] ||
        { echo "gnome-keyring-daemon did not take its name on the bus (owner: ${owner:-none})"; return 1; }
    local expected="(<false>,)"
    [ "$mode" = lock ] && expected="(<true>,)"
    local state
    state="$(login_locked 2>&1)" || { echo "no login collection: $state"; return 1; }
    # A wrong password is silent: the collection just stays locked.
    [ "$state" = "$expected" ] || { echo "login collection Locked is $state"; return 1; }
}

restart_keyring() {
    stop "$keyring_pid"
    keyring_pid=""
    start_keyring "$1"
}

start_keyring unlock >&2 || fail "keyring daemon failed to start"

control="$root/control"
mkfifo -m 600 "$control"
export "$control_variable=$control"

# In a process group of its own, so that an interrupted session also ends the command's
# children.
setsid "$@" &
command_pid=$!

# Opened read-write so that neither this shell nor a requester blocks on open.
exec 4<>"$control"
while kill -0 "$command_pid" 2>/dev/null; do
    if read -r -t 0.2 -u 4 mode reply; then
        # Run in this shell, not a subshell, so the new daemon stays our child.
        if restart_keyring "$mode" >"$root/restart.log" 2>&1; then
            answer="ok"
        else
            answer="$(tr '\n' ' ' <"$root/restart.log")"
        fi
        [ -p "$reply" ] && echo "$answer" >"$reply"
    fi
done
exec 4<&-

status=0
wait "$command_pid" || status=$?
command_pid=""
exit "$status"
