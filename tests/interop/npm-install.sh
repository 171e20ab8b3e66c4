#!/usr/bin/env bash
# Installs the pinned npm packages of tests/interop (package-lock.json, `npm ci`) into <dir>,
# unless that exact lockfile is installed there already. Safe to run from several tests at once. Prints nothing else on success.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dest="$1"
for tool in node npm; do
    command -v "$tool" >/dev/null || { echo "npm-install.sh: $tool is missing (Node 20 is needed)" >&2; exit 1; }
done
mkdir -p "$dest"
# the interop tests run side by side and share one install: one of them installs, the others wait
exec 9>"$dest/.install.lock"
flock 9
if [[ -d "$dest/node_modules" ]] && cmp -s "$here/package-lock.json" "$dest/package-lock.json"; then
    exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$dest/"
(cd "$dest" && npm ci --no-audit --no-fund --loglevel=error >&2)
