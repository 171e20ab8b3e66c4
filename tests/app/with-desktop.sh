#!/bin/bash
# Runs a test on a desktop of its own, the world Orvane's users have:
#   - an X server (Xvfb) on a display number it picks itself (-displayfd), with its own cookie;
#   - a D-Bus session bus (dbus-run-session), as every desktop session has, without services
#     started on demand (desktop-session.conf: no keyring prompt can grab the keyboard);
#   - openbox, a real window manager that holds Alt+Tab, frames and places windows, keeps
#     task-bar states and has four virtual desktops (Debian's default configuration);
#   - with --tray, a system tray (tests/support's orvane-test-tray, an XEmbed host; with no
#     StatusNotifier watcher on the bus Qt docks its tray icon there).
#
#   with-desktop.sh [--tray=TRAY_HOST] <test-exe> [args...]
#
# The test gets DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS and QT_QPA_PLATFORM=xcb. Everything
# started here is stopped by its own process id when the test ends; the test's exit status is
# this script's.
set -u

if [ "${1:-}" = "--inside-session" ]; then
    # second half, inside the session bus: the window manager, the tray, then the test
    shift
    tray_host=""
    case "${1:-}" in --tray=*) tray_host="${1#--tray=}"; shift ;; esac
    work="$ORVANE_DESKTOP_DIR"
    pids=()
    stop_all() {
        for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
        for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    }
    trap stop_all EXIT

    openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$work/openbox.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
    if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
        echo "with-desktop.sh: openbox did not start" >&2
        cat "$work/openbox.log" >&2
        exit 1
    fi

    if [ -n "$tray_host" ]; then
        "$tray_host" "$work/tray-ready" >"$work/tray.log" 2>&1 &
        pids+=($!)
        for _ in $(seq 100); do
            [ -s "$work/tray-ready" ] && break
            sleep 0.1
        done
        if [ ! -s "$work/tray-ready" ]; then
            echo "with-desktop.sh: the tray host did not start" >&2
            cat "$work/tray.log" >&2
            exit 1
        fi
    fi

    "$@"
    status=$?
    exit $status
fi

tray_option=()
case "${1:-}" in --tray=*) tray_option=("$1"); shift ;; esac
if [ $# -eq 0 ]; then
    echo "usage: with-desktop.sh [--tray=TRAY_HOST] <test-exe> [args...]" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-desktop.XXXXXX")
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# the server reads every cookie of its -auth file; the clients' entry names the display it chose
cookie=$(mcookie)
touch "$work/server-auth" "$work/Xauthority"
xauth -q -f "$work/server-auth" add :0 . "$cookie"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$work/server-auth" \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
    grep -q '^[0-9]' "$work/display" 2>/dev/null && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
done
display=$(head -n1 "$work/display" 2>/dev/null)
if [ -z "$display" ]; then
    echo "with-desktop.sh: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export XAUTHORITY="$work/Xauthority"
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
export ORVANE_DESKTOP_DIR="$work"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

dbus-run-session --config-file="$(dirname "$0")/desktop-session.conf" -- \
    "$0" --inside-session "${tray_option[@]}" "$@"
status=$?
exit $status
