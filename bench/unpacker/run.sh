#!/usr/bin/env bash
# Times unpwalk (ZIP7, items in memory) against `7z t` on the same archives, in one run:
# a 200 MB solid 7z, a 200 MB tar.gz and 10,000 small files in a non-solid 7z.
# Usage: bench/unpacker/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
walk=$build/tools/unpwalk/unpwalk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir big small
# Compressible but not trivial: text lines mixed with random blocks.
for i in $(seq 1 20); do
    { seq $((i * 1000000)) $((i * 1000000 + 700000)); head -c 5000000 /dev/urandom | base64; } \
        > big/part$i.txt
done
for i in $(seq 1 10000); do head -c $((200 + i % 3000)) /dev/urandom > small/f$i; done
7z a -bd -ms=on -mx=5 solid.7z big >/dev/null
tar cf - big | gzip -6 > big.tar.gz
7z a -bd -ms=off small.7z small >/dev/null

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }
mkdir -p tmp
printf '%-22s %10s %10s %8s\n' archive "7z t (s)" "unpwalk" ratio
for a in solid.7z big.tar.gz small.7z; do
    peer=$(seconds 7z t -bd "$a")
    ours=$(OXA_TMP=$work/tmp seconds "$walk" ZIP7 "$a")
    printf '%-22s %10.2f %10.2f %8.2f\n' "$a" "$peer" "$ours" "$(echo "$ours / $peer" | bc -l)"
done
