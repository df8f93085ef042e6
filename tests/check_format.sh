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
mapfile -t files < <(find base bench client fuzz include platform safe_format safe_mem testkit tests tools \
  -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
echo "check_format: ${#files[@]} files"
"$format" --dry-run -Werror --style=file "${files[@]}"
