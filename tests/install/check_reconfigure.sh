#!/usr/bin/env bash
# A second configure of a built tree leaves nothing to rebuild: no file that
# a target depends on (the pkg-config files, ...) is written
# again when its content is the same.
# usage: check_reconfigure.sh SOURCE_DIR GENERATOR C_COMPILER CXX_COMPILER
set -euo pipefail
source=$1 generator=$2 cc=$3 cxx=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/comm-reconfigure.XXXXXX")
trap 'rm -rf "$work"' EXIT
build=$work/build log=$work/configure.log
fail() { echo "check_reconfigure: $*" >&2; exit 1; }

configure() {
  cmake -S "$source" -B "$build" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCOMM_BUILD_TESTS=OFF >"$log" 2>&1 || { cat "$log" >&2; fail "configure failed"; }
}
configure
cmake --build "$build" -j 4 >/dev/null || fail "the build failed"
configure
plan=$(cmake --build "$build" -- -n -d explain 2>&1) || fail "no build plan: $plan"
if ! grep -q 'no work to do' <<<"$plan"; then
  grep -E '^ninja explain:|^\[' <<<"$plan" | head -n 20 >&2
  fail "a second configure left work to do"
fi
echo "check_reconfigure: a second configure leaves nothing to rebuild"
