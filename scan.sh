#!/usr/bin/env bash
# Installs what is needed, builds the product in Release into build/dist and runs the console
# scanner on PATH (default: the current folder) with the default bases.
# Further arguments are passed to the scanner as switches.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
target=${1:-$PWD}
[ $# -gt 0 ] && shift
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOXA_TESTS=OFF -DOXA_BENCH=OFF >/dev/null
cmake --build "$root/build" -j "$(nproc)"
dist="$root/build/dist"
if [ -x "$dist/kvcmd" ]; then
    exec "$dist/kvcmd" "$target" "$@"
fi
echo "The console scanner is not built yet. Built so far in $dist:"
ls -1 "$dist"
