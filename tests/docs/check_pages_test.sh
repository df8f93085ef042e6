#!/usr/bin/env bash
# check_pages.sh on two small pages: one that renders as it reads passes;
# in the other, every fault is named by its line, and nothing else is.
#   check_pages_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
check=tests/docs/check_pages.sh pages=tests/docs/pages
failures=0
fail() { echo "check_pages_test: $*"; failures=$((failures + 1)); }

out=$("$check" . "$pages/good.md" 2>&1) || fail "good.md was refused: $out"

expected="FAIL: $pages/bad.md:8: a table row outside any table: it shows as text
FAIL: $pages/bad.md:13: this line joins the table above as a row: end the table with a blank line
FAIL: $pages/bad.md:14: a row of 3 cells in a table of 2: the rest is dropped
FAIL: $pages/bad.md:16: header of 3 cells over a delimiter of 2: no table, it shows as text
FAIL: $pages/bad.md:18: a table row outside any table: it shows as text
FAIL: $pages/bad.md:20: $pages/quoted.txt: not the file as it is (diff <file >page):
3d2
< third line
FAIL: $pages/bad.md:25: $pages/missing.txt: no such file in the repository
1 pages: 7 fault(s)"
rc=0
out=$("$check" . "$pages/bad.md" 2>&1) || rc=$?
[ "$rc" -eq 1 ] || fail "bad.md: exit status $rc, not 1"
[ "$out" = "$expected" ] || fail "bad.md: the faults differ (< expected, > found):
$(diff <(echo "$expected") <(echo "$out"))"

[ "$failures" -eq 0 ] && echo "check_pages_test: all passed"
[ "$failures" -eq 0 ]
