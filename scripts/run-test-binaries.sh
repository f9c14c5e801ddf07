#!/usr/bin/env bash
# Runs every GoogleTest program of a build folder once, all its tests in one process and in
# their declared order. ctest starts each test in a process of its own, so a test that leans
# on another test's leftovers, or leaves the environment, a file or a loaded library changed
# for the next one, passes there and fails here.
# Usage: scripts/run-test-binaries.sh [BUILD_DIR] [JOBS]
#   OXA_BINARY_TIMEOUT=N   seconds one program may take (default 1200)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
jobs=${2:-$(nproc)}
timeout=${OXA_BINARY_TIMEOUT:-1200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The programs behind the tests ctest knows (gtest_discover_tests registers each test as
# "program --gtest_filter=Suite.Test"), with the folder, the environment and the tests ctest
# runs them with; a program registered twice with different environments runs once in each.
ctest --test-dir "$build" --show-only=json-v1 >"$work/tests.json"
python3 - "$work/tests.json" "$work/filters" "$build/Testing/Temporary/CTestCostData.txt" \
    >"$work/programs" <<'PY'
import json, os, sys
# What each test took when ctest last ran it: the costliest programs start first.
cost = {}
if os.path.exists(sys.argv[3]):
    for line in open(sys.argv[3]):
        parts = line.split()
        if len(parts) == 3:
            cost[parts[0]] = float(parts[2])
groups = {}  # (program, environment) -> (folder, the tests ctest registered, cost)
for test in json.load(open(sys.argv[1]))["tests"]:
    command = test.get("command") or []
    filters = [a[len("--gtest_filter="):] for a in command[1:] if a.startswith("--gtest_filter=")]
    if not filters:
        continue  # not a GoogleTest case
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    environment = " ".join(properties.get("ENVIRONMENT", [])) or "-"
    folder = properties.get("WORKING_DIRECTORY") or os.path.dirname(command[0])
    group = groups.setdefault((command[0], environment), [folder, [], 0.0])
    group[1].append(filters[0])
    group[2] += cost.get(test["name"], 0.0)
os.makedirs(sys.argv[2], exist_ok=True)
order = sorted(groups.items(), key=lambda item: (-item[1][2], item[0]))
for number, ((program, environment), (folder, tests, _)) in enumerate(order):
    # Exactly the tests ctest knows for this run: a discovery may leave some out.
    filter_file = os.path.join(sys.argv[2], str(number))
    open(filter_file, "w").write(":".join(tests))
    print(f"{program}\t{folder}\t{environment}\t{filter_file}")
PY
count=$(wc -l <"$work/programs")
[ "$count" -gt 0 ] || { echo "run-test-binaries: no GoogleTest programs in $build" >&2; exit 1; }
echo "== $count GoogleTest programs, each as one process ($jobs at a time)"

run_one() { # program, folder, environment, filter file, log; the verdict goes to log.report
    local program=$1 folder=$2 environment=$3 filter=$4 log=$5 code=0
    [ "$environment" != - ] || environment=""
    local label=${program#"$build"/}${environment:+ ($environment)} started=$SECONDS
    # shellcheck disable=SC2086 # the assignments are words
    (cd "$folder" && env $environment timeout -k 10 "$timeout" "$program" --gtest_color=no \
        "--gtest_filter=$(cat "$filter")") >"$log" 2>&1 || code=$?
    {
        if [ $code -eq 0 ]; then
            echo "ok     $label: $((SECONDS - started)) s"
        else
            echo "FAILED $label (exit $code, $((SECONDS - started)) s)"
            grep -E '^\[  FAILED  \] [^ ]+' "$log" | grep -v ' listed below' |
                sed -E 's/^\[  FAILED  \] ([^ ,]+).*/         \1/' | sort -u || true
            grep -q '^\[  PASSED  \]' "$log" || tail -20 "$log" | sed 's/^/       | /'
        fi
    } >"$log.report"
    return $code
}
export -f run_one
export build timeout

status=0
awk -F'\t' -v w="$work" '{ printf "%s\t%s\t%s\t%s\t%s/log.%d\n", $1, $2, $3, $4, w, NR }' \
    "$work/programs" >"$work/jobs"
# shellcheck disable=SC2016
xargs -P "$jobs" -d '\n' -n 1 bash -c \
    'IFS=$'"'\t'"' read -r p f e t l <<<"$0"; run_one "$p" "$f" "$e" "$t" "$l"' <"$work/jobs" ||
    status=1
passed=0
while IFS=$'\t' read -r _ _ _ _ log; do
    if grep -q '^ok ' "$log.report"; then passed=$((passed + 1)); else cat "$log.report"; fi
done <"$work/jobs"
echo "== the longest:"
cat "$work"/log.*.report | grep -E '^(ok|FAILED)' | sed -E 's/.* ([0-9]+) s\)?$/\1 &/' |
    sort -rn | head -3 | cut -d' ' -f2- | sed 's/^/   /'
echo "== $passed of $count programs passed as one process"
exit $status
