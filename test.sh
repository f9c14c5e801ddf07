#!/usr/bin/env bash
# Installs what the tests need, builds the normal and the sanitizer configuration, runs every
# test of both through ctest (the normal one also with each test program as one process), then
# runs each fuzz target briefly over its corpus.
# Exits non-zero when anything fails.
#   OXA_TEST_JOBS=N      parallel test jobs (default: number of cores)
#   OXA_FUZZ_SECONDS=N   time per fuzz target (default 5; 0 skips fuzzing)
#   OXA_CONFIGS="normal asan fuzz"  which configurations to run
#   OXA_ONE_PROCESS=0    skip the normal configuration's second pass, each test program as one
#                        process (scripts/run-test-binaries.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
scripts/install-deps.sh --with-tests
scripts/check-os-calls.sh

jobs=${OXA_TEST_JOBS:-$(nproc)}
# Let ccache reuse objects across clones in other folders (paths are hashed relative to here).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fuzz_seconds=${OXA_FUZZ_SECONDS:-5}
configs=${OXA_CONFIGS:-normal asan fuzz}
status=0

build() { # dir, target, cmake args...
    local dir=$1 target=$2; shift 2
    cmake -S . -B "$dir" -G Ninja -DOXA_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" --target "$target"
}

run_ctest() { # dir, label
    echo "== tests: $2"
    if ! ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 600; then
        status=1
    fi
}

for config in $configs; do
    case $config in
    normal)
        build build all -DCMAKE_BUILD_TYPE=Release -DOXA_TESTS=ON -DOXA_BENCH=ON
        run_ctest build normal
        # Each test program once more as one process: tests that lean on each other show.
        if [ "${OXA_ONE_PROCESS:-1}" != 0 ] && ! scripts/run-test-binaries.sh build "$jobs"; then
            status=1
        fi
        ;;
    asan)
        build build-asan all -DCMAKE_BUILD_TYPE=Debug -DOXA_SANITIZE=ON -DOXA_BENCH=OFF
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest build-asan asan+ubsan
        ;;
    fuzz)
        [ "$fuzz_seconds" -gt 0 ] || continue
        CC=clang-19 CXX=clang++-19 build build-fuzz fuzzers -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DOXA_FUZZ=ON -DOXA_TESTS=OFF -DOXA_BENCH=OFF
        if ! scripts/run-fuzzers.sh build-fuzz "$fuzz_seconds"; then status=1; fi
        ;;
    esac
done

if [ $status -ne 0 ]; then
    echo "FAILED"
else
    echo "all configurations passed"
fi
exit $status
