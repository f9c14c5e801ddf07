#!/usr/bin/env bash
# The platform layer (platform/) is the only product code that talks to the operating system
# directly. This check fails when a product folder includes a system-call header or calls one
# of the system's file, library or terminal functions itself. Stand-ins (outside/), tests,
# benchmarks and fuzz harnesses are not product code and are not checked.
# Usage: scripts/check-os-calls.sh [ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
# The primitives library stands alone (oxahal.so links nothing of ours) and keeps its own
# thread-priority calls.
folders=(engine unpacker client console gui common tools include)
headers='#include <(unistd|dlfcn|dirent|sys/(stat|ioctl|file|mman|wait|syscall))\.h>'
calls='(^|[^A-Za-z0-9_.>])(::)?(pread|pwrite|preadv|pwritev|openat|openat2|fstatat|lstat|fstat|dlopen|dlsym|dlclose|ioctl|flock|isatty|ftruncate|fsync|fdatasync|unlinkat|renameat2?|mkdirat)[[:space:]]*\(|(^|[^A-Za-z0-9_:])::(open|close|read|write|stat|unlink|rename|mkdir|rmdir|opendir|readdir|access|chmod|chown|link|symlink|readlink)[[:space:]]*\('
present=()
for f in "${folders[@]}"; do [ -d "$f" ] && present+=("$f"); done
if [ ${#present[@]} -eq 0 ]; then
    echo "no product folders under $root" >&2
    exit 0
fi
found=$(grep -rnE --include='*.c' --include='*.cpp' --include='*.h' --include='*.hpp' \
    -e "$headers" -e "$calls" "${present[@]}" | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true)
if [ -n "$found" ]; then
    echo "system calls outside platform/ (move them into the platform layer):" >&2
    echo "$found" >&2
    exit 1
fi
echo "no system calls outside platform/"
