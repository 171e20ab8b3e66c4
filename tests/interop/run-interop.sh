#!/usr/bin/env bash
# CTest entry: real MCP clients from npm against the test server given as the argument.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
server="$1"
modules="$(dirname "$server")/npm"
"$here/npm-install.sh" "$modules"
cp "$here/interop.test.mjs" "$here/freePort.mjs" "$modules/"
ORVANE_MCP_TESTSERVER="$server" exec node --test "$modules/interop.test.mjs"
