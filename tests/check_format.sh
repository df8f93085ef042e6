#!/usr/bin/env bash
# Checks the C and C++ sources against the top .clang-format: every file
# must come out of clang-format unchanged.
#   tests/check_format.sh TOP [CLANG_FORMAT]   (default clang-format-14)
set -euo pipefail
top=$1
format=${2:-clang-format-14}
cd "$top"

# Tables and other layouts made by hand are fenced with
# "// clang-format off/on".

command -v "$format" >/dev/null || { echo "check_format: $format not found (cmake/install-deps.sh installs it)" >&2; exit 1; }
# Every C and C++ file the tree tracks; outside a git checkout, every such
# file of the tree but the builds.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | LC_ALL=C sort)
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
    -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||' | LC_ALL=C sort)
fi
echo "check_format: ${#files[@]} files"
"$format" --dry-run -Werror --style=file "${files[@]}"
