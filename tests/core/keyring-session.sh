#!/bin/sh
# Runs a program against a private Secret Service: its own session bus and a fresh keyring
# unlocked with a throw-away password, in a temporary folder removed at the end. The
# keyring daemon started here is stopped here. With KEYRING_SESSION_NO_DAEMON=1 the bus has
# no keyring daemon at all.
set -u
if [ "${KEYRING_SESSION_INNER:-}" != 1 ]; then
    tmp=$(mktemp -d) || exit 1
    trap 'rm -rf "$tmp"' EXIT
    trap 'exit 129' HUP INT TERM
    mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/run" && chmod 700 "$tmp/run" || exit 1
    HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run \
        KEYRING_SESSION_INNER=1 dbus-run-session -- "$0" "$@"
    exit $?
fi

if [ "${KEYRING_SESSION_NO_DAEMON:-}" = 1 ]; then
    exec "$@"
fi

printf 'throw-away' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$XDG_RUNTIME_DIR/keyring.out" 2>"$XDG_RUNTIME_DIR/keyring.err" &
daemon=$!
stop_daemon() {
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
}
trap stop_daemon EXIT
trap 'exit 129' HUP INT TERM

tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        echo "keyring-session: the Secret Service did not start" >&2
        cat "$XDG_RUNTIME_DIR/keyring.err" >&2
        exit 1
    fi
    sleep 0.1
done

"$@"
