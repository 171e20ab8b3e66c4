#!/usr/bin/env bash
# CTest entry: the official MCP SDK client against Orvane's tools over a real headless browser.
# Arguments: the test server (it starts and stops the browser) and the browser, "chromium"
# (the default) or "firefox".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
server="$1"
browser="${2:-chromium}"
modules="$(dirname "$server")/npm"
"$here/npm-install.sh" "$modules"
# each test runs from a folder of its own below the shared install (node looks upwards for it)
run="$modules/tabs-$browser"
mkdir -p "$run"
cp "$here/tabs.test.mjs" "$here/freePort.mjs" "$run/"
ORVANE_TABS_TESTSERVER="$server" ORVANE_TABS_BROWSER="$browser" exec node --test "$run/tabs.test.mjs"
