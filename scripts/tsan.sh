#!/usr/bin/env bash
# Builds the platform tests with ThreadSanitizer in a build folder of their own (build-tsan, or
# TARVELIN_TSAN_BUILD_DIR) and runs those that share state between threads: schema validation on
# many threads over one compiled schema, the certificate and file-name caches. Any report of a data
# race fails the run. Not part of scripts/test.sh: it builds the tree a second time.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

build=${TARVELIN_TSAN_BUILD_DIR:-build-tsan}
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELIN_TSAN=ON -DTARVELIN_BUILD_BENCH=OFF \
    "${launcher[@]}"
cmake --build "$build" --parallel "${TARVELIN_JOBS:-$(nproc)}" --target platform_xml_tests platform_tests

# ThreadSanitizer needs the address layout it was built for; kernels that randomise more of the
# address space than it expects make it stop at start-up unless randomisation is off for the run.
run=()
if command -v setarch >/dev/null 2>&1; then
    run=(setarch "$(uname -m)" -R)
fi
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export LC_ALL=C.UTF-8
"${run[@]}" "$build/tests/platform/platform_xml_tests" --gtest_filter='XmlDoc.*'
"${run[@]}" "$build/tests/platform/platform_tests" --gtest_filter='Pkcs12*:SaveNewFile*'
echo "ThreadSanitizer: no data race reported."
