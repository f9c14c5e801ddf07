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
# "program --gtest_filter=Suite.Test"), with the folder ctest runs them in.
ctest --test-dir "$build" --show-only=json-v1 >"$work/tests.json"
python3 - "$work/tests.json" >"$work/programs" <<'EOF'
import json, sys
seen = {}
for test in json.load(open(sys.argv[1]))["tests"]:
    command = test.get("command") or []
    if not any(arg.startswith("--gtest_filter=") for arg in command[1:]):
        continue  # not a GoogleTest case
    folder = next((p["value"] for p in test.get("properties", [])
                   if p["name"] == "WORKING_DIRECTORY"), "")
    seen.setdefault(command[0], folder)
for program, folder in sorted(seen.items()):
    print(f"{program}\t{folder}")
EOF
count=$(wc -l <"$work/programs")
[ "$count" -gt 0 ] || { echo "run-test-binaries: no GoogleTest programs in $build" >&2; exit 1; }
echo "== $count GoogleTest programs, each as one process ($jobs at a time)"

run_one() { # program, folder, log; the verdict goes to log.report
    local program=$1 folder=$2 log=$3 code=0
    [ -n "$folder" ] || folder=$(dirname "$program")
    (cd "$folder" && timeout -k 10 "$timeout" "$program" --gtest_color=no) >"$log" 2>&1 || code=$?
    {
        if [ $code -eq 0 ]; then
            echo "ok     ${program#"$build"/}"
        else
            echo "FAILED ${program#"$build"/} (exit $code)"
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
awk -F'\t' -v w="$work" '{ printf "%s\t%s\t%s/log.%d\n", $1, $2, w, NR }' "$work/programs" >"$work/jobs"
# shellcheck disable=SC2016
xargs -P "$jobs" -d '\n' -n 1 bash -c 'IFS=$'"'\t'"' read -r p f l <<<"$0"; run_one "$p" "$f" "$l"' \
    <"$work/jobs" || status=1
passed=0
while IFS=$'\t' read -r _ _ log; do
    if grep -q '^ok ' "$log.report"; then passed=$((passed + 1)); else cat "$log.report"; fi
done <"$work/jobs"
echo "== $passed of $count programs passed as one process"
exit $status
