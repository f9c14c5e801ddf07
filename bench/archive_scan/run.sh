#!/usr/bin/env bash
# Archive scanning beside the peers, in one run on the same files: `7z t`, `bsdtar -xOf`,
# `kvcmd DIR /a /f` (a folder holding only the archive, default bases) and clamscan with a
# one-line database, on a 100+ MB tar.gz of library files, a solid 7z of the same payload and
# a 7z of 10,000 small files. The tools run in turns (one run of each per round, so that a
# machine shared with other work loads them alike); prints the median of the rounds'
# wall-clock times, kvcmd's ratio to the faster of `7z t` and `bsdtar -xOf` and to clamscan,
# and peak resident sizes (/usr/bin/time).
# Then the hostile inputs: a solid 7z block of zeros (bounded memory), a BZip2 block of zeros
# before a last file (the request's decoded-byte bound and time limit) and a nest of zips.
#
# Usage: bench/archive_scan/run.sh [BUILD_DIR] [PAYLOAD_MB]   (defaults: build, 120)
# Environment: ROUNDS (default 5); ARCHIVES, a subset of "targz 7z small" (unset: all three;
# empty: none, for the hostile inputs alone);
# HOSTILE=0 leaves out the hostile inputs (building them takes minutes); REFERENCE=DIR adds a
# column for another build's dist/kvcmd in the same turns (a before/after comparison).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd) # the runs below happen in a scratch folder
payload_mb=${2:-120}
rounds=${ROUNDS:-5}
archives=${ARCHIVES-targz 7z small}
kvcmd=$build/dist/kvcmd
[ -x "$kvcmd" ] || { echo "no $kvcmd: build first" >&2; exit 1; }
reference=
if [ -n "${REFERENCE:-}" ]; then
    reference=$REFERENCE/dist/kvcmd
    [ -x "$reference" ] || { echo "no $reference" >&2; exit 1; }
fi
wants() { [[ " $archives " == *" $1 "* ]]; }
for tool in 7z bsdtar clamscan /usr/bin/time bc; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export OXA_TMP=$work/tmp
mkdir -p tmp

# The payload: library files of 50 KB to 6 MB, in name order, until payload_mb.
mkdir payload small a_targz a_7z a_small
if wants targz || wants 7z; then
    limit=$((payload_mb * 1000000))
    total=0
    while IFS= read -r f; do
        cp "$f" payload/
        total=$((total + $(stat -c %s "$f")))
        [ "$total" -gt "$limit" ] && break
    done < <(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +50k -size -6M | sort)
fi
lib=$(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name 'libc.so.*' -type f -print -quit)
if wants small; then
    # 10,000 small files: slices of one library, 200 to 3,200 bytes.
    for i in $(seq 1 10000); do
        head -c $((i % 100 + 200 + (i * 7919) % 3000)) "$lib" |
            tail -c $((200 + (i * 7919) % 3000)) > small/f$i
    done
    7z a -bd -ms=off a_small/small.7z small >/dev/null
fi
wants targz && tar cf - payload | gzip -6 > a_targz/payload.tar.gz
wants 7z && 7z a -bd -ms=on -mx=5 a_7z/payload.7z payload >/dev/null
echo 'Oxa.Bench.NoMatch:0:*:4f58412d42454e43482d4e4f2d4d41544348' > one.ndb

# One run: "seconds peak-KiB" of a command, output thrown away.
# A command that fails is named; its time still counts (time's report then starts with a line
# of its own on the exit status, so the figures are the last line).
run_once() {
    /usr/bin/time -f '%e %M' -o "$work/time.out" "$@" >/dev/null 2>&1 ||
        echo "note: $* exited with status $?" >&2
    tail -1 "$work/time.out"
}
median() { tr ' ' '\n' <<<"$*" | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
bsdtar_x() { bsdtar -xOf "$1" >/dev/null; }
export -f bsdtar_x

printf '%-28s %8s %8s %9s %8s' archive "7z t" "bsdtar" "kvcmd /a" "ratio"
[ -n "$reference" ] && printf ' %9s %8s' "reference" "ratio"
printf ' %8s %10s %10s %11s\n' clamscan "vs clam" "kvcmd RSS" "clamscan RSS"
for dir in a_targz a_7z a_small; do
    wants "${dir#a_}" || continue
    archive=$(ls "$dir")
    size=$(du -m "$dir/$archive" | cut -f1)
    declare -A times=() rss=()
    for _ in $(seq 1 "$rounds"); do
        for tool in sz bsd kv ref clam; do
            case $tool in
            sz) line=$(run_once 7z t -bd "$dir/$archive") ;;
            bsd) line=$(run_once bash -c 'bsdtar_x "$0"' "$dir/$archive") ;;
            kv) line=$(run_once "$kvcmd" "$work/$dir" /a /f) ;;
            ref) [ -n "$reference" ] || continue
                line=$(run_once "$reference" "$work/$dir" /a /f) ;;
            clam) line=$(run_once clamscan --no-summary --disable-cache --max-files=20000 \
                --max-scansize=4000M --max-filesize=4000M -d one.ndb "$dir/$archive") ;;
            esac
            times[$tool]="${times[$tool]:-} ${line% *}"
            ((${line#* } > ${rss[$tool]:-0})) && rss[$tool]=${line#* }
        done
    done
    sz=$(median ${times[sz]}); sb=$(median ${times[bsd]}); sk=$(median ${times[kv]})
    sc=$(median ${times[clam]})
    peer=$(echo "if ($sz < $sb) $sz else $sb" | bc -l)
    printf '%-28s %7.2fs %7.2fs %8.2fs %7.2fx' "$archive ($size MB)" "$sz" "$sb" "$sk" \
        "$(echo "$sk / $peer" | bc -l)"
    if [ -n "$reference" ]; then
        sr=$(median ${times[ref]})
        printf ' %8.2fs %7.2fx' "$sr" "$(echo "$sr / $peer" | bc -l)"
    fi
    printf ' %7.2fs %9.2fx %7d MB %8d MB\n' "$sc" "$(echo "$sk / $sc" | bc -l)" \
        $((rss[kv] / 1024)) $((rss[clam] / 1024))
    unset times rss
done
echo "(median of $rounds rounds in turns; ratio: kvcmd over the faster of 7z t and bsdtar -xOf;" \
    "target <= 1.10)"
[ "${HOSTILE:-1}" = 0 ] && exit 0

# Hostile inputs. Zeros are written once and linked under several names, so that building
# them costs one file's disk.
clam=/usr/share/clamav-testfiles/clam.exe
[ -f "$clam" ] || clam=$lib
mkdir zeros h_solid h_bzip2 h_nest
head -c $((250 << 20)) /dev/zero > zeros/z0
for i in $(seq 1 17); do ln zeros/z0 zeros/z$i; done
(cd zeros && 7z a -bd -ms=on -mx=1 -m0=lzma2 ../h_solid/solid-bomb.7z z* >/dev/null)
# BZip2: 20 x 250 MB of zeros, then the last file, in one block.
cp "$clam" zeros/zz-last.exe
(cd zeros && 7z a -bd -ms=on -mmt=on -m0=bzip2 ../h_bzip2/bzip2-bomb.7z \
    $(for i in $(seq 0 17); do echo z$i; done) zz-last.exe >/dev/null)
rm -rf zeros
# A nest of zips, 42.zip style: 16 different 1 MB files of zeros per zip at the bottom, then 16
# copies of the level below per level, five levels (16^5 files of 1 MB at the bottom).
mkdir -p nest && cd nest
for i in $(seq 1 16); do { head -c $((1 << 20)) /dev/zero; echo "$i"; } > f$i.bin; done
zip -q -9 l0.zip f*.bin && rm f*.bin
for level in 1 2 3 4; do
    for i in $(seq 1 16); do cp l$((level - 1)).zip c$i.zip; done
    zip -q -9 l$level.zip c*.zip && rm c*.zip l$((level - 1)).zip
done
mv l4.zip ../h_nest/nest42.zip
cd "$work"

echo
printf '%-34s %8s %10s %10s  %s\n' input size time "peak RSS" "last line"
hostile() {
    local dir=$1 name size s m line
    shift
    name=$(ls "$dir")
    size=$(du -k "$dir/$name" | cut -f1)
    line=$(env "$@" /usr/bin/time -f '%e %M' -o "$work/time.out" "$kvcmd" "$work/$dir" /a /f \
        2>&1 | grep -a -- ' - ' | tail -1 | cut -c1-90)
    read -r s m < "$work/time.out"
    printf '%-34s %6d KB %9.2fs %7d MB  %s\n' "$name" "$size" "$s" $((m / 1024)) "$line"
    printf '%-34s %s\n' "" "temporary files left: $(find "$OXA_TMP" -type f | wc -l)"
}
hostile h_solid
hostile h_bzip2
hostile h_bzip2 OXA_RECURSION_MAX_SECONDS=5
hostile h_nest
