#!/usr/bin/env bash
# Runs every benchmark executable of a build tree (bench/bench_*) and prints its figures, then
# the figures that have a goal, each beside its goal and marked met or not.
set -euo pipefail
dir="${1:-build-bench}"
status=0
goals="$(mktemp)"
trap 'rm -f "$goals"' EXIT
for exe in "$dir"/bench/bench_*; do
    [[ -f "$exe" && -x "$exe" ]] || continue
    echo "== $(basename "$exe")"
    "$exe" | tee -a "$goals" || status=1
done
echo
echo "== goals"
printf '%-12s | %-62s | %-44s | %s\n' "" "figure" "measured" "goal"
grep '^GOAL ' "$goals" | sed 's/^GOAL /     /' || echo "(no figure with a goal was measured)"
exit $status
