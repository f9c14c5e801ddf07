#!/usr/bin/env bash
# Installs the Debian packages listed in deps/packages.txt that are not installed yet.
# Usage: scripts/install-deps.sh [--with-tests]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
with_tests=0
[ "${1:-}" = "--with-tests" ] && with_tests=1

wanted=()
while IFS= read -r line; do
    pkg=${line%%#*}
    pkg=${pkg//[[:space:]]/}
    [ -n "$pkg" ] || continue
    if [[ "$line" == *"# test"* ]] && [ $with_tests -eq 0 ]; then continue; fi
    wanted+=("$pkg")
done <"$root/deps/packages.txt"

missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == *"install ok installed"* ]] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
