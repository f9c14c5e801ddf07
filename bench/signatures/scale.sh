#!/usr/bin/env bash
# Signature matching at scale: kvcmd /f over a tree with the default bases, then with 1,000 and
# 100,000 search records added (16 random bytes each, searched over the whole 64 KiB head:
# `signature NAME dos 2/1/1/65535/0:HEX`), against clamscan with the same literals as .ndb
# records, all in one run. Prints the scan times with their ratios, then the base load time
# and peak memory of each program with 100,000 records (a folder of one small file scanned, so
# that the engine's prefilter is built too).
#   bench/signatures/scale.sh [BUILD_DIR] [TREE]   (defaults: build, /usr/lib/x86_64-linux-gnu)
# A large base is decoded once after it changes and then kept decoded in the user's cache
# folder: "first start" runs empty that folder before each run to show the cost of the start
# after an update.
# Last the load phases (load_phases_bench) on the same base. The commands compared take turns
# (a warming round, then five rounds; each keeps its fastest run), so that a change in the
# load of a shared machine falls on all of them; clamscan's scans of the tree (minutes each)
# count one run after a warming one. SKIP_CLAMSCAN=1 leaves those out; clamscan's load
# figures are still taken.
set -euo pipefail
build=${1:-build}
tree=${2:-/usr/lib/x86_64-linux-gnu}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/sig-scale-XXXXXX")
trap 'rm -rf "$work"' EXIT
export OXA_REGISTRY_ROOT="$work/data" OXA_TMP="$work"

# One product folder per base set (default bases, plus 1,000, plus 100,000 records), so that
# the runs of every program can take turns.
product="$work/product"
mkdir -p "$product" "$work/single"
cp /usr/bin/true "$work/single/"
cp -r "$build/dist/." "$product/"
default_bases=$(ls "$product/BASES")

# N records: the base source, the .ndb with the same literals, and the compiled base.
make_bases() {
    local n=$1
    head -c $((16 * n)) /dev/urandom | od -An -v -tx1 -w16 | tr -d ' ' |
        awk -v n="$n" -v src="$work/sig$n.src" -v ndb="$work/sig$n.ndb" '{
            printf "signature Scale/R%d dos 2/1/1/65535/0:%s\n", NR, $0 > src
            printf "Scale.R%d:0:0,65535:%s\n", NR, $0 > ndb }'
    "$build/tools/oxabase/oxabase" compile "$work/sig$n.src" -o "$work/sig$n.avb" \
        --key "$root/tests/keys/container-test.key.pem" >/dev/null
}
products() { # after make_bases: product-none, product-1000, product-100000
    local n
    for n in none 1000 100000; do
        cp -r "$product" "$work/product-$n"
        [ "$n" = none ] || cp "$work/sig$n.avb" "$work/product-$n/BASES/"
    done
}

seconds() { # command...: wall seconds of one run, output discarded
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}'
}
# The machine may be shared and its load change from one minute to the next: the commands
# compared take turns, five rounds after a warming round, and each keeps its fastest run.
# Sets BEST[i] for the i-th command (each given as one string).
rounds() {
    local i t
    BEST=()
    local commands=("$@")
    for i in "${!commands[@]}"; do eval "${commands[$i]}" >/dev/null 2>&1 || true; done
    for _ in 1 2 3 4 5; do
        for i in "${!commands[@]}"; do
            t=$(seconds eval "${commands[$i]}")
            if [ -z "${BEST[$i]:-}" ] || awk -v a="$t" -v b="${BEST[$i]}" 'BEGIN {exit !(a < b)}'; then
                BEST[$i]=$t
            fi
        done
    done
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

heads() { find "$tree" -type f -print0 | xargs -0 -n 500 head -q -c 65536 >/dev/null; }
kvcmd_tree() { "$work/product-$1/kvcmd" "$tree" /f /C; }
kvcmd_single() { "$work/product-$1/kvcmd" "$work/single" /f /C; }
cache_folder="$work/OxaMotor-$(id -u)/cache"
first_start() { rm -rf "$cache_folder" && "$@"; } # as after an update: nothing kept yet
clam_tree() { clamscan --no-summary -r -d "$1" "$tree"; }
clam_single() { clamscan --no-summary -d "$1" "$work/single"; }

make_bases 1000
make_bases 100000
printf 'Scale.One:0:0,65535:%s\n' "$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')" \
    >"$work/one.ndb"
files=$(find "$tree" -type f | wc -l)
echo "tree: $tree ($files files); default bases: $(echo $default_bases)"

products
rounds heads "kvcmd_tree none" "kvcmd_tree 1000" "kvcmd_tree 100000" \
    "first_start kvcmd_tree 100000"
t_heads=${BEST[0]} t_default=${BEST[1]} t_1k=${BEST[2]} t_100k=${BEST[3]} t_100k_first=${BEST[4]}
if [ "${SKIP_CLAMSCAN:-0}" = 1 ]; then
    c_one=nan c_100k=nan
else
    clam_tree "$work/one.ndb" >/dev/null 2>&1 || true # warms the page cache
    c_one=$(seconds clam_tree "$work/one.ndb")
    c_100k=$(seconds clam_tree "$work/sig100000.ndb")
fi

# Load: one small file scanned, so the time and memory are those of loading the bases.
rounds "kvcmd_single 100000" "kvcmd_single none" "clam_single $work/sig100000.ndb" \
    "clam_single $work/one.ndb" "first_start kvcmd_single 100000"
l_ours=${BEST[0]} l_ours0=${BEST[1]} l_clam=${BEST[2]} l_clam0=${BEST[3]} l_first=${BEST[4]}
m_first=$(first_start peak_kib "$work/product-100000/kvcmd" "$work/single" /f /C)
m_ours=$(peak_kib "$work/product-100000/kvcmd" "$work/single" /f /C)
m_ours0=$(peak_kib "$work/product-none/kvcmd" "$work/single" /f /C)
m_clam=$(peak_kib clamscan --no-summary -d "$work/sig100000.ndb" "$work/single")
m_clam0=$(peak_kib clamscan --no-summary -d "$work/one.ndb" "$work/single")

awk -v h="$t_heads" -v d="$t_default" -v a="$t_1k" -v b="$t_100k" -v c1="$c_one" \
    -v c2="$c_100k" -v lo="$l_ours" -v lo0="$l_ours0" -v lc="$l_clam" -v lc0="$l_clam0" \
    -v mo="$m_ours" -v mo0="$m_ours0" -v mc="$m_clam" -v mc0="$m_clam0" -v bf="$t_100k_first" \
    -v lf="$l_first" -v mf="$m_first" 'BEGIN {
    print "| | head of every file (64 KiB) | default bases | 1,000 records | 100,000 records | clamscan 1-line db | clamscan 100,000 |"
    print "|---|---|---|---|---|---|---|"
    printf "| time | %.3f s | %.3f s | %.3f s | %.3f s | %s s | %s s |\n", h, d, a, b, c1, c2
    printf "\n100,000 / 1,000 records: %.2fx (target <= 1.4); 1,000 records / default bases: %.2fx (target <= 1.5)\n", b / a, a / d
    printf "without the load of the extra records (load figures below): 100,000 / 1,000: %.2fx\n", (b - (lo - lo0)) / a
    printf "first start after the 100,000-record base changed (decoded, then kept): %.3f s, %.2fx of 1,000\n", bf, bf / a
    if (c1 + 0 > 0) printf "clamscan 100,000 / 1-line: %.2fx; clamscan / kvcmd at 100,000: %.1fx\n", c2 / c1, c2 / b
    printf "\nload of 100,000 records (one small file scanned, minus the run without them):\n"
    printf "  kvcmd    %.3f s - %.3f s = %.3f s, peak RSS %.1f MB (%.1f MB without them)\n", lo, lo0, lo - lo0, mo / 1024, mo0 / 1024
    printf "  clamscan %.3f s - %.3f s = %.3f s, peak RSS %.1f MB (%.1f MB with one record)\n", lc, lc0, lc - lc0, mc / 1024, mc0 / 1024
    printf "  ratios kvcmd/clamscan: load %.2fx, load alone %.2fx, RSS %.2fx\n", lo / lc, (lo - lo0) / (lc - lc0), mo / mc
    printf "  kvcmd first start after a change: %.3f s - %.3f s = %.3f s, peak RSS %.1f MB; ratios: load %.2fx, load alone %.2fx, RSS %.2fx\n", lf, lo0, lf - lo0, mf / 1024, lf / lc, (lf - lo0) / (lc - lc0), mf / mc
}'

# The load of the 100,000-record base phase by phase (in one process, memory reused).
phases="$build/bench/signatures/load_phases_bench"
if [ -x "$phases" ]; then
    echo
    echo "load phases of the 100,000-record base (median of 5):"
    OXA_BENCH_BASE="$work/sig100000.avb" "$phases" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ {
        sub(/^BM_/, "", $1); sub(/_median$/, "", $1); printf "  %-16s %s %s\n", $1, $2, $3 }'
fi
