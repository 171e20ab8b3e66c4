#!/usr/bin/env bash
# Runs a command in a private D-Bus session with an unlocked gnome-keyring (the Secret Service),
# under a fresh HOME that is removed afterwards.
set -euo pipefail
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# the login keyring is created on first unlock with the password read from standard input
dbus-run-session -- bash -c '
    printf "orvane-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' run-with-keyring "$@"
