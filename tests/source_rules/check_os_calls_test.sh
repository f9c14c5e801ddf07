#!/usr/bin/env bash
# The system-call check must fail on each kind of violation and pass on what is allowed.
set -uo pipefail
check=${1:?path of check-os-calls.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
expect() { # want (pass|fail), folder, line
    rm -rf "$work/tree" && mkdir -p "$work/tree/$2"
    printf '%s\n' "$3" > "$work/tree/$2/a.cpp"
    if "$check" "$work/tree" >/dev/null 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$1" ]; then
        echo "expected $1, got $got: $2: $3"
        status=1
    fi
}
expect fail engine '#include <unistd.h>'
expect fail console '#include <sys/stat.h>'
expect fail unpacker '    const ssize_t n = pread(fd, p, 1, 0);'
expect fail tools '    void* f = ::dlsym(handle, "x");'
expect fail client '    if (::open(path, O_RDONLY) < 0) return;'
expect fail common 'int x = ioctl(fd, TIOCGWINSZ, &w);'
expect pass engine '    file.open(); reader->close(); std::rename(a, b);'
expect pass engine '// a comment may name ::open( freely'
expect pass platform '#include <unistd.h>'
expect pass outside '    ::open(path, O_RDONLY);'
exit $status
