#!/usr/bin/env bash
# CTest entry: the official MCP SDK client against Orvane's tools over real headless Chromium
# (the test server given as the argument starts and stops the browser).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
server="$1"
modules="$(dirname "$server")/npm"
"$here/npm-install.sh" "$modules"
cp "$here/tabs.test.mjs" "$modules/"
ORVANE_TABS_TESTSERVER="$server" exec node --test "$modules/tabs.test.mjs"
