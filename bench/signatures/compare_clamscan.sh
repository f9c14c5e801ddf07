#!/bin/sh
# Runs clamscan over the benchmark's objects with the benchmark's signatures written as
# .ndb files, and prints objects per second for each base size, engine load excluded (the
# load time is measured with an empty file list and subtracted).
# Usage: compare_clamscan.sh BUILD_DIR
set -eu
build=${1:?build directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
OXA_BENCH_NDB="$work/sigs" "$build/bench/signatures/signatures_bench" \
    --benchmark_filter='BM_PrefilteredWalk' --benchmark_min_time=0.01 >/dev/null
{ find /usr/share/clamav-testfiles -maxdepth 1 -type f -size +4k | head -n 200
  find /usr/bin -maxdepth 1 -type f -size +4k | head -n $((200 - $(find /usr/share/clamav-testfiles -maxdepth 1 -type f -size +4k | head -n 200 | wc -l))); } > "$work/files"
objects=$(wc -l < "$work/files")
: > "$work/empty"
for n in 1000 10000 100000; do
    db="$work/sigs.$n.ndb"
    t0=$(date +%s.%N)
    clamscan --no-summary --disable-cache -d "$db" -f "$work/empty" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    clamscan --no-summary --disable-cache --max-filesize=128K --max-scansize=128K -d "$db" \
        -f "$work/files" >/dev/null 2>&1 || true
    t2=$(date +%s.%N)
    echo "$n" "$objects" "$t0" "$t1" "$t2" | awk '{ load = $4 - $3; scan = ($5 - $4) - load;
        if (scan <= 0) scan = 0.001;
        printf "clamscan %6d records: load %.2f s, %d objects in %.3f s: %.0f objects/s\n", $1, load, $2, scan, $2 / scan }'
done
