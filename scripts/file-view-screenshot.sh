#!/usr/bin/env bash
# Shows the drive tree over two temporary folders posing as volumes in a real X server (Xvfb)
# and saves what the screen shows as docs/file-view.png.
#   usage: scripts/file-view-screenshot.sh [BUILD_DIR] [OUT.png]
# Needs the Debian packages xvfb, xauth and fonts-dejavu-core.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/docs/file-view.png}
demo=$build/gui/controls/file_view_demo
[ -x "$demo" ] || { echo "build file_view_demo first (cmake --build $build --target file_view_demo)"; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/volumes.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/data/{Documents/{Invoices,Letters},Music,Pictures/{2025,2026},Projects/{engine,gui},.cache,archive,backup} \
         "$root"/media/{Photos,Videos}
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb "$demo" \
    --open "$root/data/Documents" --open "$root/data/Pictures" \
    --select "$root/data/Pictures/2026" --select "$root/data/Projects" \
    --screenshot "$out" "Data=$root/data" "Media=$root/media"
