#!/usr/bin/env bash
# Compares `oxahal-tool crc` with the crcmod-based oracle on /usr/bin/ls and on random files of
# awkward lengths. Usage: oxahal_tool_crc_check.sh TOOL ORACLE
set -euo pipefail
tool=$1 oracle=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=(/usr/bin/ls)
for size in 0 1 2 3 31 32 33 4096 65537 1048576 1048579; do
    head -c "$size" /dev/urandom >"$work/random-$size"
    files+=("$work/random-$size")
done

status=0
for file in "${files[@]}"; do
    got=$("$tool" crc "$file")
    want=$(/usr/bin/python3 "$oracle" file "$file")
    if [ "$got" != "$want" ]; then
        echo "MISMATCH $file: tool $got, oracle $want"
        status=1
    else
        echo "ok $file $got"
    fi
done

# A missing file is an error, not a value.
if "$tool" crc "$work/missing" >/dev/null 2>&1; then
    echo "a missing file did not fail"
    status=1
fi
exit $status
