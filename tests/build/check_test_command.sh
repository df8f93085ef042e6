#!/usr/bin/env bash
# The test command's own behaviour, on a copy of it in a scratch tree whose
# install step does nothing: bad knobs stop it before anything is made, and
# a stage that fails or lacks its input outside ctest shows in the summary
# and the totals.
#   check_test_command.sh SOURCE_DIR SCRATCH_DIR
set -uo pipefail
src=$1 work=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work/cmake/android"
cp "$src/cmake/test-all.sh" "$src/cmake/CommAndroid.cmake" "$work/cmake/"
cp "$src/cmake/android/make-sysroot.sh" "$work/cmake/android/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/cmake/install-deps.sh"

# run ENV...: the command with that environment; sets out and rc.
run() {
  out=$(cd "$work" && env -u CI -u CONFIGS -u FUZZ_SECONDS -u COMM_DIFF_CASES -u COMM_FLOAT_CASES \
    -u COMM_FLOAT_SEED -u ANDROID_NDK_ROOT -u COMM_ANDROID_MAPS "$@" bash cmake/test-all.sh 2>&1)
  rc=$?
}

# Each bad knob: exit status 2, one line that names it, nothing made.
while IFS='|' read -r knob value; do
  rm -rf "$work/build"
  run "$knob=$value"
  [ $rc -eq 2 ] || fail "$knob='$value': exit status $rc, not 2"
  [ "$(wc -l <<<"$out")" -eq 1 ] && [[ $out == "test-all: $knob"* ]] ||
    fail "$knob='$value': not one line naming the knob: $out"
  [ ! -e "$work/build" ] || fail "$knob='$value': build/ was made"
done <<'KNOBS'
CONFIGS|release bogus
CONFIGS|
FUZZ_SECONDS|abc
FUZZ_SECONDS|0
FUZZ_SECONDS|1000000
COMM_DIFF_CASES|1e6
COMM_DIFF_CASES|2147483648
COMM_FLOAT_CASES|-5
COMM_FLOAT_SEED| 7
ANDROID_NDK_ROOT|/nowhere
COMM_ANDROID_MAPS|/nowhere
KNOBS

# summary_has LABEL LINE: the output holds LINE as a whole line.
summary_has() {
  grep -qxF -- "$2" <<<"$out" || fail "$1: no line '$2' in:"$'\n'"$out"
}

# A configure that fails (the scratch tree has no CMakeLists.txt).
run CONFIGS=release
[ $rc -eq 1 ] || fail "failed configure: exit status $rc, not 1"
summary_has "failed configure" "release: failed: configure (see build/release.configure.log)"
summary_has "failed configure" "all configurations: 0 passed, 1 failed, 0 skipped"

# No Android maps beside the tree: a skip for a user, a failure under CI.
run CONFIGS=android
[ $rc -eq 0 ] || fail "no maps: exit status $rc, not 0"
grep -qE '^android: skipped: no NDK in ANDROID_NDK_ROOT, and no Android export maps in ' <<<"$out" ||
  fail "no maps: no skip line in:"$'\n'"$out"
summary_has "no maps" "all configurations: 0 passed, 0 failed, 1 skipped"
run CONFIGS=android CI=true
[ $rc -eq 1 ] || fail "no maps under CI: exit status $rc, not 1"
summary_has "no maps under CI" "all configurations: 0 passed, 1 failed, 0 skipped"

echo "test command: $failures failed"
[ $failures -eq 0 ]
