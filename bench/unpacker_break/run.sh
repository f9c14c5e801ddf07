#!/usr/bin/env bash
# A solid 7z holding 10 GiB of zeros and then a small file; the bench sets the break byte one
# second into the decode and prints how long the decode took to stop.
# Usage: bench/unpacker_break/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# One solid block (7z splits blocks at a few hundred MB unless told otherwise), the zeros
# first (a sparse file, so making it costs nothing).
truncate -s 10G a-zeros.bin
echo "after the zeros" > b-small.txt
7z a -bd -ms=20g -mx=1 solid.7z a-zeros.bin b-small.txt >/dev/null
rm a-zeros.bin
OXA_TMP=$work "$build/bench/unpacker_break/unpacker_break_bench" solid.7z 1
