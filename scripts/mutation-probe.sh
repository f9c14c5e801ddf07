#!/usr/bin/env bash
# Checks that the tests catch the faults that matter. Each fault of scripts/mutation-faults.txt
# is put, one at a time, into a scratch copy of HEAD (a git worktree under a temporary folder);
# the programs of the tests named for it are built and those tests run. A fault is caught when
# at least one of them fails. Prints one line per fault and exits non-zero when any fault
# survives, cannot be applied or built, or names tests that do not all pass without it.
# Usage: scripts/mutation-probe.sh [NAME_REGEX]          (only the faults whose name matches)
#        scripts/mutation-probe.sh --check [NAME_REGEX]  (only see that each fault applies)
#   OXA_PROBE_JOBS=N   build and test jobs (default 4)
#   OXA_PROBE_KEEP=1   keep the scratch copy and its logs
set -euo pipefail
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
check=0
if [ "${1:-}" = --check ]; then
    check=1
    shift
fi
only=${1:-}
jobs=${OXA_PROBE_JOBS:-4}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/oxa-probe-XXXXXX")
copy=$scratch/src # the scratch copy; never the working tree
build=$scratch/build
logs=$scratch/logs
cleanup() {
    if [ "${OXA_PROBE_KEEP:-0}" = 1 ]; then
        echo "scratch copy kept: $scratch"
        return
    fi
    if [ -d "$copy" ]; then git -C "$root" worktree remove --force "$copy" >/dev/null 2>&1 || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$logs"

# Fields of each fault, NUL-separated: name, file, original, replacement, test regex. In the
# list, " | " separates fields; "\|" stands for "|", "\n" for a line break, "\\" for "\".
faults() { # list
    python3 - "$1" "$only" <<'EOF'
import re, sys
def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in "|n\\":
            out.append({"|": "|", "n": "\n", "\\": "\\"}[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)
for number, line in enumerate(open(sys.argv[1], encoding="utf-8"), 1):
    if not line.strip() or line.lstrip().startswith("#"):
        continue
    fields = [unescape(f.strip()) for f in re.split(r"(?<!\\) \| ", line.rstrip("\n"))]
    if len(fields) != 5 or not all(fields):
        sys.exit(f"mutation-faults.txt:{number}: needs five non-empty fields")
    if sys.argv[2] and not re.search(sys.argv[2], fields[0]):
        continue
    sys.stdout.write("\0".join(fields) + "\0")
EOF
}

# Puts `replacement` in place of `original` in tree/file; fails unless it occurs exactly once.
apply() { # tree, file, original, replacement
    python3 - "$1/$2" "$3" "$4" <<'EOF'
import sys
path, original, replacement = sys.argv[1:4]
text = open(path, encoding="utf-8").read()
count = text.count(original)
if count != 1:
    sys.exit(f"the original text occurs {count} times")
open(path, "w", encoding="utf-8").write(text.replace(original, replacement))
EOF
}

if [ $check = 1 ]; then # each fault against a copy of its file in the working tree
    faults "$root/scripts/mutation-faults.txt" >"$scratch/faults" || exit 2
    mapfile -d '' fields <"$scratch/faults"
    status=0
    for ((i = 0; i < ${#fields[@]}; i += 5)); do
        mkdir -p "$scratch/check/$(dirname "${fields[i + 1]}")"
        cp "$root/${fields[i + 1]}" "$scratch/check/${fields[i + 1]}"
        if why=$(apply "$scratch/check" "${fields[i + 1]}" "${fields[i + 2]}" "${fields[i + 3]}" 2>&1); then
            echo "applies      ${fields[i]}"
        else
            echo "NOT APPLIED  ${fields[i]}: ${fields[i + 1]}: $why"
            status=1
        fi
    done
    exit $status
fi

# The programs (ninja targets, relative to the build folder) behind the tests `regex` selects.
programs() { # regex
    ctest --test-dir "$build" --show-only=json-v1 -R "$1" | python3 -c '
import json, os, sys
build = sys.argv[1]
names = {os.path.relpath(t["command"][0], build) for t in json.load(sys.stdin)["tests"]}
print("\n".join(sorted(names)))' "$build"
}

git -C "$root" worktree add --detach -q "$copy" HEAD
faults "$copy/scripts/mutation-faults.txt" >"$scratch/faults" || exit 2
mapfile -d '' fields <"$scratch/faults"
[ ${#fields[@]} -gt 0 ] || { echo "mutation-probe: no fault selected" >&2; exit 2; }

export CCACHE_BASEDIR=$copy CCACHE_NOHASHDIR=1
echo "== building a scratch copy of $(git -C "$copy" rev-parse --short HEAD) in $scratch"
cmake -S "$copy" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOXA_TESTS=ON -DOXA_BENCH=OFF \
    -DOXA_WERROR=OFF >"$logs/configure.log"
if ! nice cmake --build "$build" -j "$jobs" >"$logs/build.log" 2>&1; then
    tail -30 "$logs/build.log"
    echo "mutation-probe: the unchanged copy does not build" >&2
    exit 2
fi

regexes=()
for ((i = 0; i < ${#fields[@]}; i += 5)); do regexes+=("(${fields[i + 4]})"); done
union=$(IFS='|'; echo "${regexes[*]}")
echo "== the named tests without any fault"
if ! ctest --test-dir "$build" -R "$union" -j "$jobs" --timeout 600 >"$logs/baseline.log" 2>&1; then
    grep -E '^\s+[0-9]+ - ' "$logs/baseline.log" || tail -20 "$logs/baseline.log"
    echo "mutation-probe: these tests fail without any fault; mend them first" >&2
    exit 2
fi

status=0
caught=0
total=0
for ((i = 0; i < ${#fields[@]}; i += 5)); do
    name=${fields[i]} file=${fields[i + 1]} original=${fields[i + 2]}
    replacement=${fields[i + 3]} regex=${fields[i + 4]}
    total=$((total + 1))
    log=$logs/$name.log
    if ! why=$(apply "$copy" "$file" "$original" "$replacement" 2>&1); then
        verdict="NOT APPLIED  $name: $file: $why"
    else
        mapfile -t targets < <(programs "$regex")
        if [ ${#targets[@]} -eq 0 ]; then
            verdict="NO TESTS     $name: '$regex' selects no test"
        elif ! nice cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$log" 2>&1; then
            verdict="NO BUILD     $name: the fault does not compile (kept: OXA_PROBE_KEEP=1)"
        elif ctest --test-dir "$build" -R "$regex" -j "$jobs" --timeout 600 >>"$log" 2>&1; then
            verdict="NOT CAUGHT   $name: $file, tests '$regex'"
        else
            failed=$(grep -E '^\s+[0-9]+ - ' "$log" | sed -E 's/^\s+[0-9]+ - ([^ ]+).*/\1/' |
                head -3 | paste -sd ' ')
            verdict="caught       $name (by $failed)"
            caught=$((caught + 1))
        fi
    fi
    echo "$verdict"
    [[ $verdict == caught* ]] || status=1
    git -C "$copy" checkout -q -- "$file"
done
echo "== $caught of $total faults caught"
exit $status
