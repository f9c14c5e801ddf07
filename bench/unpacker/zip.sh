#!/usr/bin/env bash
# Times unpwalk (ZIP family, items in memory, from a file) against `unzip -t` and
# `bsdtar -xOf` on the same archives, in one run: a 200 MB deflated archive and 10,000 small
# deflated entries. unpwalk also hashes every item (SHA-256); unzip -t checks CRCs.
# Usage: bench/unpacker/zip.sh [BUILD_DIR]   (default: build)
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
for i in $(seq 1 10000); do head -c $((200 + i % 3000)) /dev/urandom | base64 > small/f$i; done
zip -qr big.zip big
zip -qr small.zip small

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc; }
mkdir -p tmp
printf '%-12s %10s %12s %10s %10s %8s\n' archive "unzip -t" "bsdtar -xOf" "unpwalk" "--mem" ratio
for a in big.zip small.zip; do
    unz=$(seconds unzip -tqq "$a")
    bsd=$(seconds bsdtar -xOf "$a")
    ours=$(OXA_TMP=$work/tmp seconds "$walk" ZIP "$a")
    mem=$(OXA_TMP=$work/tmp seconds "$walk" ZIP "$a" --mem)
    best=$(echo "if ($unz < $bsd) $unz else $bsd" | bc -l)
    printf '%-12s %10.2f %12.2f %10.2f %10.2f %8.2f\n' "$a" "$unz" "$bsd" "$ours" "$mem" \
        "$(echo "$ours / $best" | bc -l)"
done
