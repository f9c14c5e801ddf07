#!/usr/bin/env bash
# Cure of one large file: kvcmd /c with a base of one cure record (VirusSdvig(544): the first
# 544 bytes go) against the shell's own safe rewrite of the same change
#   tail -c +545 f > tmp && sync tmp && mv tmp f
# in the same run. Prints wall time and peak extra disk (the most the file's folder grew
# while the cure ran, sampled every few milliseconds) for a single-link file (copy and swap)
# and a hard-linked one (journaled rewrite in place).
#   bench/cure/run.sh [BUILD_DIR] [MIB]     (defaults: build, 200)
set -euo pipefail
build=${1:-build}
mib=${2:-200}
root=$(cd "$(dirname "$0")/../.." && pwd)
clam=/usr/share/clamav-testfiles/clam.exe
[ -e "$clam" ] || { echo "needs clamav-testfiles"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/cure-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

product="$work/product"
mkdir -p "$product/BASES" "$work/tree" "$work/links"
find "$build/dist" -maxdepth 1 -type f -exec cp {} "$product/" \;
cat > "$work/cure.src" <<'SRC'
signature Win32/Cure-Test win32 cure=1/3/544/0/0/0/0/0 \
    1/1/0x41/0/0:BB7110400033C050508BF3535350B02940300466AC79F9BA3100780DAD50FF66700E1FBE3100E9E5FFB409CD21B44CCD21620C0A0102707617021E4E0C042FDA \
    1/1/0xE6/0/0:434C414D657373616765426F7841
SRC
"$build/tools/oxabase/oxabase" compile "$work/cure.src" -o "$product/BASES/cure.avb" \
    --key "$root/tests/keys/container-test.key.pem" >/dev/null

sample="$work/sample.exe"
{ cat "$clam"; head -c $((mib * 1024 * 1024)) /dev/urandom; } > "$sample"
export OXA_REGISTRY_ROOT="$work/data" OXA_TMP="$work"

# Runs "$@" while sampling the allocated bytes of folder $1's tree; prints "seconds peak-MiB".
measure() {
    local folder=$1; shift
    local base peak=0 used
    base=$(du -s -B1 "$folder" | cut -f1)
    "$@" >/dev/null 2>&1 &
    local pid=$! start end
    start=$(date +%s.%N)
    while kill -0 "$pid" 2>/dev/null; do
        used=$(du -s -B1 "$folder" 2>/dev/null | cut -f1 || echo 0)
        [ "$used" -gt "$peak" ] && peak=$used
        sleep 0.005
    done
    wait "$pid"
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v p="$peak" -v b="$base" \
        'BEGIN { x = p - b; if (x < 0) x = 0; printf "%.2f %.0f\n", e - s, x / 1048576 }'
}

fresh() { rm -f "$work/tree/"* "$work/links/"*; cp "$sample" "$work/tree/victim.exe"; sync; }
shell_cure() { tail -c +545 "$1" > "$1.tmp" && sync "$1.tmp" && mv "$1.tmp" "$1"; }

fresh; read -r t_ours d_ours < <(measure "$work" "$product/kvcmd" "$work/tree" /c)
cmp -s <(tail -c +545 "$sample") "$work/tree/victim.exe" || { echo "kvcmd did not cure"; exit 1; }
fresh; read -r t_peer d_peer < <(measure "$work" shell_cure "$work/tree/victim.exe")
fresh; ln "$work/tree/victim.exe" "$work/links/alias"
read -r t_link d_link < <(measure "$work" "$product/kvcmd" "$work/tree" /c)
cmp -s <(tail -c +545 "$sample") "$work/links/alias" || { echo "kvcmd did not cure every link"; exit 1; }

printf '%s MiB file, one cure record (VirusSdvig 544)\n' "$mib"
printf '  %-44s %6ss  peak extra disk %5s MiB\n' \
    "kvcmd /c (copy, swap; engine load included)" "$t_ours" "$d_ours" \
    "tail -c +545 > tmp; sync; mv (peer)" "$t_peer" "$d_peer" \
    "kvcmd /c, hard-linked (journaled in place)" "$t_link" "$d_link"
awk -v a="$t_ours" -v b="$t_peer" 'BEGIN { printf "  time ratio kvcmd/peer: %.2f\n", a / b }'
