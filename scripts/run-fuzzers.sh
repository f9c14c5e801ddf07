#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build over a scratch copy of its corpus for a bounded time.
# Usage: scripts/run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 seconds=$2
list="$build/fuzzers.txt"
[ -f "$list" ] || { echo "no fuzz targets"; exit 0; }
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
while IFS= read -r name; do
    [ -n "$name" ] || continue
    bin=$(find "$build/fuzz" -type f -name "$name" -perm -u+x | head -1)
    [ -n "$bin" ] || { echo "fuzz $name: binary missing"; status=1; continue; }
    corpus="$work/$name"
    mkdir -p "$corpus"
    src="$root/fuzz/$name/corpus"
    [ -d "$src" ] && cp -r "$src/." "$corpus/"
    dict=()
    [ -f "$root/fuzz/$name/$name.dict" ] && dict=("-dict=$root/fuzz/$name/$name.dict")
    if "$bin" "${dict[@]}" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$work/$name-" "$corpus" >"$work/$name.log" 2>&1; then
        echo "fuzz $name: ok ($(grep -c '^#' "$work/$name.log" || true) status lines)"
    else
        echo "fuzz $name: FAILED"; tail -40 "$work/$name.log"; status=1
    fi
done <"$list"
exit $status
