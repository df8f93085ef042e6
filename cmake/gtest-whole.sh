#!/usr/bin/env bash
# Runs a GoogleTest program whole, all its tests in one process (the
# .repeat runs, the programs whose tests are not listed one by one), for
# ctest, which counts a run that ran no test as a skip through this.
#   gtest-whole.sh [EMULATOR...] PROGRAM [ARG...]
# The program's output passes through. Exit status: the program's when it
# fails; when it passes, 77 if no test ran in it (every test skipped, or
# none there), after one line "skipped: REASON" for each reason its tests
# gave; else 0.
set -uo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
[ "$rc" -eq 0 ] || exit "$rc"
# GoogleTest ends every round with "[  PASSED  ] N test(s)." and writes a
# skip as "FILE:LINE: Skipped", the reason on the lines after it.
awk 'BEGIN { skipped_at = -1 }
     /^\[  PASSED  \] [0-9]+ tests?\.$/ { rounds++; passed += $4 }
     skipped_at == NR - 1 && $0 != "" && !/^\[/ && !($0 in seen) { seen[$0] = 1; reasons[n++] = $0 }
     /: Skipped$/ { skipped_at = NR }
     END {
       if (rounds == 0 || passed > 0) exit 0
       if (n == 0) print "skipped: no test ran, and none said why"
       for (i = 0; i < n; i++) print "skipped: " reasons[i]
       exit 77
     }' "$out"
