#!/usr/bin/env bash
# Runs every benchmark executable of a build tree (bench/bench_*) and prints its figures.
set -euo pipefail
dir="${1:-build-bench}"
status=0
for exe in "$dir"/bench/bench_*; do
    [[ -f "$exe" && -x "$exe" ]] || continue
    echo "== $(basename "$exe")"
    "$exe" || status=1
done
exit $status
