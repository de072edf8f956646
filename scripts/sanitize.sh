#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of its
# own (build-asan, or TARVELIN_ASAN_BUILD_DIR) and runs the test suite under them: any invalid memory
# access, leak or undefined behaviour fails the test that caused it. Arguments are handed to ctest
# (for example -R Consulta to run part of the suite). Not part of scripts/test.sh: the build takes
# far longer than CI may.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

build=${TARVELIN_ASAN_BUILD_DIR:-build-asan}
jobs=${TARVELIN_JOBS:-$(nproc)}
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Set before the build: it runs each test program to list its tests. The stand-ins and every
# program a test starts inherit these too. Leaks inside the libraries we call are
# theirs, not ours: the suppressions file names each with the reason; full stacks (slower than the
# frame-pointer walk, which stops in libraries built without frame pointers) let it name them
# narrowly. The tests that bound peak memory measure the process as a whole: a quarantine of freed
# blocks smaller than the default 256 MB keeps it from counting against them. Qt WebEngine's
# Chromium, which Zededa hosts in its own process, frees some of its objects through a type of
# another size, and the new-delete-type-mismatch check stops there inside Chromium's code; in ours
# -Wnon-virtual-dtor (an error in CI) already refuses the usual cause.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:quarantine_size_mb=64:new_delete_type_mismatch=0:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
export LC_ALL=C.UTF-8

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELIN_ASAN=ON -DTARVELIN_BUILD_BENCH=OFF \
    "${launcher[@]}"
cmake --build "$build" --parallel "$jobs"

cd "$build"
export TARVELIN_TEST_KEEP=${TARVELIN_TEST_KEEP:-$PWD/test-logs}
mkdir -p "$TARVELIN_TEST_KEEP"
# Everything runs several times slower under the sanitizers; the time-out only catches a hang.
ctest --output-on-failure --parallel "$jobs" --timeout 1800 "$@"
echo "AddressSanitizer and UndefinedBehaviorSanitizer: no report."
