#!/usr/bin/env bash
# Times kvcmd and clamscan over the same tree in one run and prints files/s and MB/s for each.
#   bench/console/run.sh [BUILD_DIR] [TREE]
# BUILD_DIR (default build) must hold dist/kvcmd. The engine beside kvcmd is used when there is
# one; otherwise the console tests' stand-in engine (tests/console/stand_in/oxamotor.so), which
# reads every file whole and searches it for its markers: kvcmd then measures the console's own
# cost on top of a read of each file. TREE defaults to a copy of the first 20,000 regular files
# below 1 MiB of /usr/lib (small files show per-file costs). clamscan gets a one-signature
# database (the EICAR test string), so its figure is mostly its own file handling too. Both scan every file (kvcmd /f) with output discarded;
# each runs once to warm the page cache, then is timed.
set -euo pipefail
build=${1:-build}
tree=${2:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kvcmd-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

product="$work/product"
mkdir -p "$product"
cp "$build/dist/kvcmd" "$product/"
if [ -e "$build/dist/oxamotor.so" ]; then
    cp -r "$build/dist/." "$product/"
    engine="the real engine"
else
    cp "$build/tests/console/stand_in/oxamotor.so" "$product/"
    engine="the stand-in engine"
fi

if [ -z "$tree" ]; then
    tree="$work/tree"
    mkdir -p "$tree"
    (cd /usr/lib && find . -xdev -type f -size -1024k -print0 | head -z -n 20000 |
        tar --null -T - -cf - 2>/dev/null | tar -C "$tree" -xf -) || true
fi
files=$(find "$tree" -type f | wc -l)
bytes=$(find "$tree" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')

# The EICAR test string as a ClamAV extended signature: one record, hex of the whole string.
eicar='X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'
printf 'Bench.EICAR:0:*:%s\n' "$(printf '%s' "$eicar" | od -An -tx1 | tr -d ' \n')" \
    >"$work/bench.ndb"

seconds() { # command...: wall-clock seconds of one run, output discarded
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}'
}

report() { # name, seconds
    awk -v n="$1" -v s="$2" -v f="$files" -v b="$bytes" 'BEGIN {
        printf "%-10s %8.2f s %10.0f files/s %8.1f MB/s\n", n, s, f / s, b / s / 1e6 }'
}

echo "tree: $tree ($files files, $(awk -v b="$bytes" 'BEGIN {printf "%.1f", b / 1e6}') MB); kvcmd with $engine"
run_kvcmd() { "$product/kvcmd" "$tree" /f /C; }
run_clamscan() { clamscan --no-summary -r -d "$work/bench.ndb" "$tree"; }
seconds run_kvcmd >/dev/null
report kvcmd "$(seconds run_kvcmd)"
if command -v clamscan >/dev/null; then
    seconds run_clamscan >/dev/null
    report clamscan "$(seconds run_clamscan)"
else
    echo "clamscan: not installed (package clamav)"
fi
