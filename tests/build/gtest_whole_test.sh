#!/usr/bin/env bash
# cmake/gtest-whole.sh on a GoogleTest program: a run in which every test
# skipped is a skip (77) that names each reason once, also when repeated; a
# run in which one test passed passes; a failure stays a failure.
#   gtest_whole_test.sh GTEST_WHOLE [EMULATOR...] FIXTURE
set -uo pipefail
whole=$1
shift
failures=0
fail() { echo "gtest_whole_test: $*"; failures=$((failures + 1)); }

# expect CASE STATUS SKIP_LINES [ARG...]: the run's exit status and its
# "skipped: " lines, in any order (a shuffled run meets them in another).
expect() {
  local c=$1 status=$2 lines=$3 out rc=0 got
  shift 3
  out=$(COMM_WHOLE_CASE=$c "$whole" "${prog[@]}" "$@" 2>&1) || rc=$?
  [ "$rc" -eq "$status" ] || fail "$c $*: exit status $rc, not $status"
  got=$(grep '^skipped: ' <<<"$out" | sort)
  [ "$got" = "$(sort <<<"$lines" | sed '/^$/d')" ] || fail "$c $*: the skip lines differ:
$got"
}
prog=("$@")

expect skip 77 $'skipped: no private /dev here: a reason\nskipped: another reason'
expect skip 77 $'skipped: no private /dev here: a reason\nskipped: another reason' --gtest_repeat=3 --gtest_shuffle
expect silent 77 'skipped: no test ran, and none said why'
expect some 0 ''
expect some 0 '' --gtest_repeat=3
expect fail 1 ''
expect skip 77 'skipped: no test ran, and none said why' --gtest_filter=None.Such

[ "$failures" -eq 0 ] && echo "gtest_whole_test: all passed"
[ "$failures" -eq 0 ]
