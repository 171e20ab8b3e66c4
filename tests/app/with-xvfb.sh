#!/bin/sh
# Kept for the tests that name it: a test "on a display of its own" runs on the same desktop as
# every other GUI test (Xvfb, a session bus and openbox; see with-desktop.sh). Never a fixed
# display number.
exec "$(dirname "$0")/with-desktop.sh" "$@"
