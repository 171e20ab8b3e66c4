#!/usr/bin/env bash
# CTest entry: real MCP clients from npm against the test server given as the argument.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
server="$1"
modules="$(dirname "$server")/npm"
"$here/npm-install.sh" "$modules"
# each test runs from a folder of its own below the shared install (node looks upwards for it)
run="$modules/interop"
mkdir -p "$run"
cp "$here/interop.test.mjs" "$here/freePort.mjs" "$run/"
ORVANE_MCP_TESTSERVER="$server" exec node --test "$run/interop.test.mjs"
