#!/usr/bin/env bash
# A long fuzzing campaign over every harness of the fuzz build, new inputs merged back into the
# corpora in fuzz/<name>/corpus.
# Usage: scripts/fuzz-campaign.sh HOURS [JOBS]
#   HOURS  wall-clock length, fractions allowed (0.25 is a quarter of an hour); 0 runs only
#          the speed runs below
#   JOBS   cores to use (default: all). Every harness gets the same share of JOBS x HOURS
#          core-seconds and no core runs two fuzzers at once (sharing one made each several
#          times slower per CPU second here: fresh pages and caches are dear on this machine).
#          With at least as many cores as harnesses all run at once, each with JOBS / harnesses
#          fork workers; with fewer, full rounds of JOBS harnesses run one worker each for the
#          share, and the first harnesses of the list, left over, run last together, each with
#          as many workers as the cores allow for a correspondingly shorter time, so the
#          campaign lasts HOURS.
#   OXA_FUZZ_BUILD=DIR    the fuzz build (default build-fuzz), configured and brought up to date
#   OXA_FUZZ_ONLY="a b"   only these harnesses
#   OXA_FUZZ_SPEED_SECONDS=N  length of each harness's speed run alone (default 20; 0 skips)
# Before the campaign each harness runs alone on one core for the speed run, fuzzing from its
# corpus (read, not written); its executions per second once the corpus is read are the "alone"
# column: what a core of this machine does for that harness. The campaign's own
# rates are lower for readers that map and unmap large buffers per input, since on this kind of
# guest such processes slow each other.
# A harness's fuzz/<name>/<name>.options holds libFuzzer flags of its own, one per line (# starts
# a comment), given after the common ones.
# Limits per input as in the nightly policy: 2 s, 256 MB. Prints per harness: executions,
# exec/s per worker (wall clock) and per CPU second, coverage (edges and features), new corpus
# entries, crashes, timeouts (those that time out again alone), OOMs. Exits non-zero when
# anything was found, naming each reproducer; the work folder (logs, artifacts) is kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
hours=${1:?usage: fuzz-campaign.sh HOURS [JOBS]}
jobs=${2:-$(nproc)}
build=${OXA_FUZZ_BUILD:-$root/build-fuzz}
limits=(-timeout=2 -rss_limit_mb=256)
# The fork supervisor is the harness binary too, and the RSS limit holds for it: with the
# sanitizer's default quarantine (256 MB) what it frees while taking in its workers' inputs
# stays mapped, and after a quarter of an hour it passed the limit (257 MB, 175 MB of it
# quarantined) and the harness's run ended there. The reader harnesses' own setting serves all.
export ASAN_OPTIONS="quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

total=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')
[ "$total" -ge 0 ] && [ "$jobs" -gt 0 ] || { echo "HOURS and JOBS must be positive" >&2; exit 2; }

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
if [ ! -f "$build/build.ninja" ]; then
    CC=clang-19 CXX=clang++-19 cmake -S "$root" -B "$build" -G Ninja -DOXA_WERROR=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXA_FUZZ=ON -DOXA_TESTS=OFF -DOXA_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$jobs" --target fuzzers >/dev/null

names=()
if [ -n "${OXA_FUZZ_ONLY:-}" ]; then
    read -r -a names <<<"$OXA_FUZZ_ONLY"
else
    mapfile -t names < <(grep -v '^$' "$build/fuzzers.txt")
fi
count=${#names[@]}
work="$build/campaign-$(date -u +%Y%m%dT%H%M%S)"
mkdir -p "$work"
echo "campaign: $count harnesses on $jobs cores for ${total}s; work folder $work"

binary() { find "$build/fuzz" -type f -name "$1" -perm -u+x | head -1; }

# Sets bin, dict and own for a harness: a copy of its binary in its work folder (fork mode
# starts every job from the binary's path: the copy keeps the run on one build when the fuzz
# build is relinked meanwhile; jobs started while a link was writing the binary failed, and
# later ones ran other code), its dictionary and its own flags. Fails when it was not built.
harness_setup() {
    local name=$1 built
    if [ ! -f "$work/$name/$name" ]; then
        built=$(binary "$name")
        [ -n "$built" ] || return 1
        mkdir -p "$work/$name"
        cp "$built" "$work/$name/$name"
    fi
    bin="$work/$name/$name" dict=() own=()
    [ -f "$root/fuzz/$name/$name.dict" ] && dict=("-dict=$root/fuzz/$name/$name.dict")
    [ -f "$root/fuzz/$name/$name.options" ] &&
        mapfile -t own < <(grep -v -e '^#' -e '^[[:space:]]*$' "$root/fuzz/$name/$name.options")
    return 0
}

# The speed run of one harness, alone on one core; a finding lands with the campaign's. Every
# line of its log is stamped with the time it came, so that the rate counts the executions
# after the corpus was read ("INITED") over the time they took: reading the corpus runs its
# seeds, which are larger and slower than most inputs fuzzing makes.
speed_one() {
    local name=$1 bin dict=() own=() dir="$work/$1" line
    mkdir -p "$dir/speed-new" "$dir/artifacts"
    harness_setup "$name" || { echo 0 0 >"$dir/speed"; return 0; }
    { taskset -c "${cores[0]}" "$bin" "${dict[@]}" "${limits[@]}" "${own[@]}" \
        -max_total_time="$speed_seconds" -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
        "$dir/speed-new" "$root/fuzz/$name/corpus" 2>&1 || true; } |
        while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$dir/speed.log"
    awk '$3 == "INITED" && !t0 { t0 = $1; n0 = substr($2, 2) + 0 }
         $2 == "stat::number_of_executed_units:" { t1 = $1; n1 = $3 }
         END { print n1 - n0, (t0 && t1 > t0 ? int((n1 - n0) / (t1 - t0)) : 0) }' \
        "$dir/speed.log" >"$dir/speed"
}

# One harness: fork mode keeps going past findings (each is written to its artifact folder),
# new inputs go to a scratch folder first and only those adding coverage join the corpus.
campaign_one() {
    local name=$1 workers=$2 seconds=$3 cpus=$4 bin dir corpus dict=() own=() before after
    dir="$work/$name" corpus="$root/fuzz/$name/corpus"
    mkdir -p "$dir/new" "$dir/artifacts" "$corpus"
    echo "$workers" >"$dir/workers"
    harness_setup "$name" || { echo "binary missing" >"$dir/fuzz.log"; return 0; }
    # CPU seconds of the supervisor and its workers: on a shared machine executions per CPU
    # second say what one core of its own would do, whatever the load.
    local TIMEFORMAT='%U %S'
    { time taskset -c "$cpus" "$bin" "${dict[@]}" "${limits[@]}" "${own[@]}" -fork="$workers" \
        -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" \
        -artifact_prefix="$dir/artifacts/" "$dir/new" "$corpus" >"$dir/fuzz.log" 2>&1 ||
        echo "exit status $?" >>"$dir/fuzz.log"; } 2>"$dir/cpu"
    before=$(find "$corpus" -type f | wc -l)
    taskset -c "$cpus" "$bin" "${limits[@]}" "${own[@]}" -merge=1 "$corpus" "$dir/new" \
        >"$dir/merge.log" 2>&1 ||
        echo "exit status $?" >>"$dir/merge.log"
    after=$(find "$corpus" -type f | wc -l)
    echo $((after - before)) >"$dir/added"
}

# The cores this process may run on, one per line.
allowed_cores() {
    tr ',' '\n' < <(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status) |
        while IFS=- read -r first last; do
            seq "$first" "${last:-$first}"
        done
}
mapfile -t cores < <(allowed_cores)

# Starts the given harnesses together and waits for all of them. Each harness (its supervisor
# and workers) is held to cores of its own: a process whose threads wander over several cores
# has every unmapping flush the TLBs of all of them, and the readers that free large buffers
# per input (the sanitizer unmaps those at once) ran at half speed and less for it.
run_together() {
    local workers=$1 seconds=$2 name next=0 cpus k
    shift 2
    for name in "$@"; do
        cpus=""
        for ((k = 0; k < workers; ++k)); do
            cpus+="${cpus:+,}${cores[(next + k) % ${#cores[@]}]}"
        done
        next=$((next + workers))
        echo "$(date -u +%H:%M:%S) start $name ($workers worker(s) on core(s) $cpus, ${seconds}s)"
        campaign_one "$name" "$workers" "$seconds" "$cpus" &
    done
    wait || true
}
speed_seconds=${OXA_FUZZ_SPEED_SECONDS:-20}
slow=() # harnesses under 1,000 exec/s alone
if [ "$speed_seconds" -gt 0 ]; then
    echo "$(date -u +%H:%M:%S) speed: each harness alone on core ${cores[0]} for ${speed_seconds}s"
    for name in "${names[@]}"; do
        speed_one "$name"
        read -r execs rate <"$work/$name/speed"
        printf '  %-18s %10s executions %7s exec/s\n' "$name" "$execs" "$rate"
        [ "$rate" -ge 1000 ] || slow+=("$name")
    done
fi

# The round left over takes the first harnesses of the list (the classifiers and loaders, pure
# computation) rather than the last (readers): it runs several workers of one harness side by
# side, and copies of a reader that maps and unmaps large buffers per input slow each other
# most. On this kind of guest the 7-Zip family's harness ran at a fifth of its speed with eight
# copies at once, at half with one copy among seven others.
if [ "$total" -eq 0 ]; then
    : # speed runs only
elif [ "$jobs" -ge "$count" ]; then
    run_together $((jobs / count)) "$total" "${names[@]}"
else
    share=$((total * jobs / count))
    rest=$((count % jobs))
    for ((first = rest; first < count; first += jobs)); do
        run_together 1 "$share" "${names[@]:first:jobs}"
    done
    if [ "$rest" -gt 0 ]; then
        workers=$((jobs / rest))
        run_together "$workers" $((share / workers)) "${names[@]:0:rest}"
    fi
fi

# The fork supervisor's last status line carries the totals of every finished job.
# A wall-clock timeout can come of a worker starved of CPU on a loaded machine, not of a slow
# input: each one is run again alone, three times, under the same limits once the campaign is
# over. One that passes every time is set aside in artifacts/unconfirmed/ and listed, not
# counted as a finding.
confirm_timeouts() {
    local name=$1 bin artifact passes
    bin="$work/$name/$name" # the binary that ran
    for artifact in "$work/$name"/artifacts/timeout-*; do
        [ -f "$artifact" ] || continue
        passes=0
        for _ in 1 2 3; do
            "$bin" "${limits[@]}" "$artifact" >/dev/null 2>&1 && passes=$((passes + 1))
        done
        if [ "$passes" -eq 3 ]; then
            mkdir -p "$work/$name/artifacts/unconfirmed"
            mv "$artifact" "$work/$name/artifacts/unconfirmed/"
            echo "$name: $(basename "$artifact") passes alone: not counted"
        fi
    done
}
for name in "${names[@]}"; do confirm_timeouts "$name"; done

status=0
if [ "$total" -gt 0 ]; then
    printf '\n%-18s %6s %12s %8s %9s %7s %7s %5s %6s %8s %5s  %s\n' harness alone executions \
        exec/s exec/cpu-s cov ft new crash timeout oom result
    for name in "${names[@]}"; do
        dir="$work/$name"
        line=$(grep -E '^#[0-9]+: cov: ' "$dir/fuzz.log" | tail -1 || true)
        read -r execs cov ft secs < <(awk '{ gsub("#|:|s$", "", $1);
            for (i = 2; i <= NF; ++i) { if ($i == "cov:") c = $(i + 1); if ($i == "ft:") f = $(i + 1);
                                         if ($i == "time:") { t = $(i + 1); sub("s", "", t) } }
            print $1, c, f, t }' <<<"${line:-#0: cov: 0 ft: 0 time: 0s}")
        workers=$(cat "$dir/workers" 2>/dev/null || echo 1)
        rate=$(awk -v e="$execs" -v s="$secs" -v w="$workers" 'BEGIN { printf "%d", (s > 0 ? e / s / w : 0) }')
        cpu_rate=$(awk -v e="$execs" '{ c = $1 + $2 } END { printf "%d", (c > 0 ? e / c : 0) }' "$dir/cpu")
        crashes=$(find "$dir/artifacts" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'deadly-*' \) | wc -l)
        timeouts=$(find "$dir/artifacts" -maxdepth 1 -type f -name 'timeout-*' | wc -l)
        ooms=$(find "$dir/artifacts" -maxdepth 1 -type f -name 'oom-*' | wc -l)
        result=ok
        if [ -z "$line" ] || grep -q '^exit status' "$dir/fuzz.log" "$dir/merge.log"; then
            result="FAILED (see $dir/fuzz.log)"
            status=1
        fi
        [ $((crashes + timeouts + ooms)) -eq 0 ] || { result=FINDINGS; status=1; }
        alone=-
        [ -f "$dir/speed" ] && read -r _ alone <"$dir/speed"
        printf '%-18s %6s %12s %8s %9s %7s %7s %5s %6s %8s %5s  %s\n' "$name" "$alone" "$execs" \
            "$rate" "$cpu_rate" "$cov" "$ft" \
            "$(cat "$dir/added" 2>/dev/null || echo 0)" "$crashes" "$timeouts" "$ooms" "$result"
    done
fi
[ ${#slow[@]} -eq 0 ] || echo "below 1,000 exec/s alone: ${slow[*]}"
findings=$(find "$work" -path '*/artifacts/*' -type f ! -path '*/unconfirmed/*' ! -name 'slow-unit-*' | sort)
if [ -n "$findings" ]; then
    echo; echo "reproducers:"; echo "$findings"
    status=1
fi
exit $status
