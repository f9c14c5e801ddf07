#!/usr/bin/env bash
# Checks `oxahal-tool filter` on a CRLF text, and that it prints an empty result when the
# memory library refuses the scratch block. Usage: oxahal_tool_filter_check.sh TOOL
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

expect() { # label, expected, actual
    if [ "$2" != "$3" ]; then
        echo "MISMATCH $1: want '$2', got '$3'"
        status=1
    else
        echo "ok $1: $3"
    fi
}

printf 'ab\r\nc' >"$work/crlf.txt"
expect crlf 'count=2 flat=ABC lines=AB|C starts=1,3,3' "$("$tool" filter "$work/crlf.txt")"

# Owner 0 is the owner of FilterText's scratch block.
expect refused 'count=0 flat= lines= starts=0' \
    "$(OXA_TEST_MM_FAIL_OWNER=0 "$tool" filter "$work/crlf.txt")"

: >"$work/empty.txt"
expect empty 'count=0 flat= lines= starts=0' "$("$tool" filter "$work/empty.txt")"

if "$tool" filter "$work/missing" >/dev/null 2>&1; then
    echo "a missing file did not fail"
    status=1
fi
exit $status
