#!/usr/bin/env bash
# Fails, naming the files, when clang-format (with the repository's .clang-format) would change any
# tracked C or C++ file. scripts/test.sh runs it before the build, so a badly formatted change fails
# in seconds. To mend: clang-format -i on the files it names.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

command -v clang-format >/dev/null 2>&1 || {
    echo "clang-format is missing: bash scripts/install-deps.sh installs it." >&2
    exit 1
}

list=$(mktemp)
report=$(mktemp)
trap 'rm -f "$list" "$report"' EXIT
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' >"$list"
else
    find . \( -path ./build -o -path './build-*' \) -prune -o -type f \
        \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0 >"$list"
fi
count=$(tr -cd '\0' <"$list" | wc -c)

# Many files to a call and one call per core: one process per file takes minutes on a busy machine.
status=0
xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run --Werror <"$list" >"$report" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' \
        "$report" | sort -u)
    if [ ${#unformatted[@]} -eq 0 ]; then
        cat "$report" >&2
        echo "clang-format failed." >&2
        exit 1
    fi
    echo "clang-format would change ${#unformatted[@]} file(s); run clang-format -i on them:" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "clang-format: all $count C and C++ files formatted."
