#!/usr/bin/env bash
# Runs the window program in a real X server (Xvfb) over a fixture folder and saves each page
# and dialog, in English and Russian, under docs/screenshots/.
#   usage: scripts/window-screenshots.sh [BUILD_DIR] [OUT_FOLDER]
# Needs the Debian packages xvfb, xauth and fonts-dejavu-core.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/docs/screenshots}
tool=$build/dist/fendrelfree_screenshots
[ -x "$tool" ] || { echo "build fendrelfree_screenshots first"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/window-shots.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A product copy of its own, so the reports and registry values stay out of the build.
cp -r "$build/dist" "$work/product"
mkdir -p "$work/fixture/documents" "$work/registry"
printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' \
    > "$work/fixture/eicar.com"
printf 'quarterly figures\n' > "$work/fixture/documents/report.txt"
printf 'meeting at ten\n' > "$work/fixture/documents/notes.txt"
if [ -f /usr/share/clamav-testfiles/clam.exe ]; then
    cp /usr/share/clamav-testfiles/clam.exe "$work/fixture/documents/"
fi
(cd "$work/fixture" && zip -q -P secret documents/locked.zip eicar.com)
mkdir -p "$out"
OXA_REGISTRY_ROOT="$work/registry" xvfb-run -a -s "-screen 0 1024x768x24" \
    env QT_QPA_PLATFORM=xcb "$work/product/fendrelfree_screenshots" "$out" "$work/fixture"
