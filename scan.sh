#!/usr/bin/env bash
# Installs what is needed, builds the product in Release into build/dist and runs the console
# scanner on PATH (default: the current folder) with the default bases.
# Further arguments are passed to the scanner as switches.
# ./scan.sh --window [PATH...] starts the window program instead; with paths it scans them at
# once ("fendrelfree SCAN PATH...").
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
window=0
paths=()
if [ "${1:-}" = "--window" ]; then
    window=1
    shift
    paths=("$@")
fi
target=${1:-$PWD}
[ $# -gt 0 ] && shift
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOXA_TESTS=OFF -DOXA_BENCH=OFF >/dev/null
cmake --build "$root/build" -j "$(nproc)"
dist="$root/build/dist"
if [ "$window" = 1 ]; then
    if [ ${#paths[@]} -gt 0 ]; then
        exec "$dist/fendrelfree" SCAN "${paths[@]}"
    fi
    exec "$dist/fendrelfree"
fi
if [ -x "$dist/kvcmd" ]; then
    exec "$dist/kvcmd" "$target" "$@"
fi
echo "The console scanner is not built yet. Built so far in $dist:"
ls -1 "$dist"
