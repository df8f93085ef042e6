#!/usr/bin/env bash
# Checks the C and C++ sources against the top .clang-format: every file
# must come out of clang-format unchanged.
#   tests/check_format.sh TOP [CLANG_FORMAT]   (default clang-format-14)
set -euo pipefail
top=$1
format=${2:-clang-format-14}
cd "$top"

# Not checked yet. The double formatter's folders are being reworked; the
# files below keep layouts laid out by hand (one-line if/else chains and
# case lists, aligned table columns and comments, compact helpers) that the
# style cannot express: each is to be fenced with "// clang-format off/on"
# or reformatted, and then struck from this list.
skip='^(safe_format|tests/safe_format|bench/safe_format)/'
unfenced=(
  bench/client/communication_command_bench.cpp
  client/extraction.cpp
  client/message_dump.cpp
  client/transport.cpp
  fuzz/client/get_communication_message_fuzz.cpp
  fuzz/safe_format/format_engine_fuzz.cpp
  fuzz/safe_mem/safe_mem_fuzzer.cpp
  include/communication.h
  platform/commsim/reply_table.cpp
  platform/liblog_stub/include/android/log.h
  safe_mem/memcpy_s_opt_asm.cpp
  safe_mem/safe_mem_internal.h
  safe_mem/sec_moves.h
  safe_mem/strcpy_s.cpp
  testkit/safe_mem_support.h
  testkit/typed_args.h
  tests/binding/binding_test.c
  tests/client/extraction_test.cpp
  tests/musl/smoke.c
  tests/platform/commsim_program_test.cpp
  tests/platform/read_file_test.cpp
  tests/platform/reply_table_test.cpp
  tests/safe_mem/memcpy_s_opt_asm_test.cpp
  tests/safe_mem/memcpy_s_opt_tc_test.cpp
  tests/safe_mem/memcpy_s_test.cpp
  tests/safe_mem/strcpy_s_test.cpp
  tests/tools/commcmd_test.cpp
  tools/commcmd.cpp
)

command -v "$format" >/dev/null || { echo "check_format: $format not found (cmake/install-deps.sh installs it)" >&2; exit 1; }
mapfile -t files < <(find base bench client fuzz include platform safe_format safe_mem testkit tests tools \
  -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort | grep -Ev "$skip" |
  grep -Fvx -f <(printf '%s\n' "${unfenced[@]}"))
echo "check_format: ${#files[@]} files"
"$format" --dry-run -Werror --style=file "${files[@]}"
