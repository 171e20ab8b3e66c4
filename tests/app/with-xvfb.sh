#!/bin/sh
# Runs a test on a display of its own (never a fixed display number), without a window manager.
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
