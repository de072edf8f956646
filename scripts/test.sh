#!/usr/bin/env bash
# The one test command: installs what is missing, checks the formatting, configures, builds with
# warnings as errors and runs every test. CI runs exactly this.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
# Before the build, so a file clang-format would change fails the run in seconds.
bash scripts/format-check.sh

build=${TARVELIN_BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELIN_WERROR=ON "${launcher[@]}"
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
# Every stand-in a test starts leaves its request log here, so a failure can be read afterwards.
# A folder of our own is emptied first; one the caller names is left as it is.
if [ -z "${TARVELIN_TEST_KEEP:-}" ]; then
    export TARVELIN_TEST_KEEP=$PWD/test-logs
    rm -rf "$TARVELIN_TEST_KEEP"
fi
mkdir -p "$TARVELIN_TEST_KEEP"
if ! ctest --output-on-failure --parallel "$(nproc)" --timeout 300; then
    echo "Request logs of the stand-ins: $TARVELIN_TEST_KEEP" >&2
    exit 1
fi
