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
cp "$here/tabs.test.mjs" "$here/freePort.mjs" "$modules/"
ORVANE_TABS_TESTSERVER="$server" ORVANE_TABS_BROWSER="$browser" exec node --test "$modules/tabs.test.mjs"
