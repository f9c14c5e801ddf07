#!/usr/bin/env bash
# Times unpwalk (items in memory) against the peer tools on the same archives, in one run:
# ZIP7 against `7z t` on a 200 MB solid 7z, a 200 MB tar.gz and 10,000 small files in a
# non-solid 7z; ZIP against `unzip -t` and `bsdtar -xOf` on the same trees zipped (deflate).
# unpwalk also hashes every item (SHA-256); so the ZIP peers are also timed piped into
# sha256sum, the fairer comparison.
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
zip -qr big.zip big
zip -qr small.zip small

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc; }
mkdir -p tmp
printf '%-22s %10s %10s %8s\n' archive "7z t (s)" "unpwalk" ratio
for a in solid.7z big.tar.gz small.7z; do
    peer=$(seconds 7z t -bd "$a")
    ours=$(OXA_TMP=$work/tmp seconds "$walk" ZIP7 "$a")
    printf '%-22s %10.2f %10.2f %8.2f\n' "$a" "$peer" "$ours" "$(echo "$ours / $peer" | bc -l)"
done

hashed() { "$@" | sha256sum; }
printf '\n%-12s %9s %12s %14s %14s %9s %8s\n' archive "unzip -t" "bsdtar -xOf" "unzip|sha256" \
    "bsdtar|sha256" unpwalk ratio
for a in big.zip small.zip; do
    unz=$(seconds unzip -tqq "$a")
    bsd=$(seconds bsdtar -xOf "$a")
    unzh=$(seconds hashed unzip -p "$a")
    bsdh=$(seconds hashed bsdtar -xOf "$a")
    ours=$(OXA_TMP=$work/tmp seconds "$walk" ZIP "$a")
    best=$(echo "if ($unzh < $bsdh) $unzh else $bsdh" | bc -l)
    printf '%-12s %9.2f %12.2f %14.2f %14.2f %9.2f %8.2f\n' "$a" "$unz" "$bsd" "$unzh" "$bsdh" \
        "$ours" "$(echo "$ours / $best" | bc -l)"
done
