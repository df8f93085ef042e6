#!/usr/bin/env bash
# The full test run: checks its knobs, installs what is missing, then builds
# and tests each configuration of the list below under build/NAME. Exits
# non-zero after the first failing configuration.
#   bash cmake/test-all.sh                           everything
#   CONFIGS="release asan" bash cmake/test-all.sh    a subset, in the list's order
#   FUZZ_SECONDS=600 bash cmake/test-all.sh          longer fuzzing
#   ANDROID_NDK_ROOT=<ndk> bash cmake/test-all.sh    Android against a real NDK
#   COMM_ANDROID_MAPS=<dir>                          Android's export maps
#                                                    (default ../shared/bionic/map)
#   COMM_DIFF_CASES, COMM_FLOAT_CASES, COMM_FLOAT_SEED   handed to the tests
# A configuration whose input this machine lacks is skipped with one line;
# under CI (CI=true) that is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

# The configurations, in the order they run: each NAME is the function
# config_NAME below.
configurations=(release asan tsan fuzz aarch64 musl android)

# The Android API levels: the library's and the tools' lowest.
android_level() {
  sed -n "s/^set($1 \([0-9][0-9]*\)).*/\1/p" cmake/CommAndroid.cmake
}
android_levels=("$(android_level COMM_ANDROID_LIBRARY_API)" "$(android_level COMM_ANDROID_TOOLS_API)")

# --- the knobs, all checked before anything is built or cached

refuse() {
  echo "test-all: $1" >&2
  exit 2
}

# check_number KNOB LO HI: KNOB, when set, is a decimal number from LO to HI.
check_number() {
  local knob=$1 lo=$2 hi=$3 value
  [ -n "${!knob+set}" ] || return 0
  value=${!knob}
  if ! [[ $value =~ ^[0-9]{1,18}$ ]] || ((10#$value < lo || 10#$value > hi)); then
    refuse "$knob='$value': a decimal number from $lo to $hi"
  fi
}

check_number FUZZ_SECONDS 1 999999
check_number COMM_DIFF_CASES 1 2147483647
check_number COMM_FLOAT_CASES 1 144115188075855871
check_number COMM_FLOAT_SEED 0 144115188075855871
if [ -n "${ANDROID_NDK_ROOT:-}" ] && [ ! -f "$ANDROID_NDK_ROOT/build/cmake/android.toolchain.cmake" ]; then
  refuse "ANDROID_NDK_ROOT='$ANDROID_NDK_ROOT': an NDK's folder, with build/cmake/android.toolchain.cmake"
fi
if [ -n "${COMM_ANDROID_MAPS:-}" ] && [ ! -f "$COMM_ANDROID_MAPS/libc.map.txt" ]; then
  refuse "COMM_ANDROID_MAPS='$COMM_ANDROID_MAPS': a folder of Android's export maps (libc.map.txt and the others)"
fi
selected=()
for c in ${CONFIGS-${configurations[*]}}; do
  [[ " ${configurations[*]} " == *" $c "* ]] ||
    refuse "CONFIGS names '$c'; the configurations are: ${configurations[*]}"
  selected+=("$c")
done
[ ${#selected[@]} -gt 0 ] || refuse "CONFIGS names no configuration; the configurations are: ${configurations[*]}"

bash cmake/install-deps.sh

jobs=$(nproc)
summary=()
total_pass=0
total_fail=0
total_skip=0

# failed NAME WHAT [LOG]: a stage that failed outside ctest, in the summary
# and the totals.
failed() {
  summary+=("$1: failed: $2${3:+ (see $3)}")
  total_fail=$((total_fail + 1))
  return 1
}

# lacking NAME WHY: an input this machine lacks. One line and a skip; under
# CI (CI=true) a failure, so that a check cannot quietly stop.
lacking() {
  if [ "${CI:-}" = true ]; then
    failed "$1" "$2 (under CI the configuration must run)"
    return
  fi
  summary+=("$1: skipped: $2")
  total_skip=$((total_skip + 1))
}

# run_config NAME full|objects [ctest arguments...] -- [cmake options...]
# Configures, builds (all, or the objects alone: see build_objects) and
# tests build/NAME; the summary gets ctest's line and the reasons for skips.
run_config() {
  local name=$1 build=$2 ctest_args=()
  shift 2
  while [ "$1" != -- ]; do ctest_args+=("$1"); shift; done
  shift
  local dir=build/$name
  echo "=== $name: configure"
  if ! cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"
    failed "$name" "configure" "$dir.configure.log"
    return
  fi
  echo "=== $name: build"
  if [ "$build" = objects ]; then
    build_objects "$dir" || { failed "$name" "build" "$dir.objects.log"; return; }
  else
    cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 ||
      { tail -n 40 "$dir.build.log"; failed "$name" "build" "$dir.build.log"; return; }
    tail -n 3 "$dir.build.log"
  fi
  echo "=== $name: test"
  local rc=0
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 "${ctest_args[@]}" 2>&1 |
    tee "$dir.ctest.log" || rc=$?
  local line skipped
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$dir.ctest.log" | tail -n 1 || true)
  [ -n "$line" ] || { failed "$name" "ctest gave no result" "$dir.ctest.log"; return; }
  # ctest counts a skipped test (GTEST_SKIP, exit code 77) as passed in that
  # line and names it only in its list of tests that did not run.
  skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$dir.ctest.log" || true)
  summary+=("$name: $line; $skipped of them skipped")
  [ "$skipped" -eq 0 ] || mapfile -t -O "${#summary[@]}" summary < <(skip_reasons "$dir")
  [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]
  total_fail=$((total_fail + BASH_REMATCH[1]))
  total_skip=$((total_skip + skipped))
  total_pass=$((total_pass + BASH_REMATCH[2] - BASH_REMATCH[1] - skipped))
  return $rc
}

# skip_reasons DIR: why the skipped tests of DIR's last ctest run skipped,
# one line per reason with the number of tests it stopped, most first. The
# reason is the line after GoogleTest's "Skipped" or, for a script, what
# follows "skipped: " in its output.
skip_reasons() {
  local dir=$1
  grep -E '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$dir.ctest.log" |
    sed -E 's/^[[:space:]]+[0-9]+ - (.*) \(Skipped\)$/\1/' |
    awk 'FNR == NR { skipped[$0] = 1; next }
         /^[0-9]+\/[0-9]+ Test: / { t = substr($0, index($0, " Test: ") + 7); grab = 0; next }
         !(t in skipped) || (t in why) { next }
         grab { why[t] = $0; grab = 0; next }
         /: Skipped$/ { grab = 1; next }
         match($0, /skipped: /) { why[t] = substr($0, RSTART + RLENGTH) }
         END {
           for (t in skipped) n[(t in why) ? why[t] : "(no reason in the output)"]++
           for (r in n) printf "%d\t%s\n", n[r], r
         }' - "$dir/Testing/Temporary/LastTest.log" |
    sort -t $'\t' -k1,1nr -k2 | awk -F '\t' '{ printf "  %d skipped: %s\n", $1, $2 }'
}

# build_objects DIR: the two libraries, then every object and static
# library of the build; for a sysroot with no C++ runtime, in which the
# programs compile but cannot link. Every object that fails is named.
build_objects() {
  local dir=$1 objects
  cmake --build "$dir" -j "$jobs" --target communication readfile >"$dir.objects.log" 2>&1 ||
    { tail -n 40 "$dir.objects.log"; return 1; }
  mapfile -t objects < <(ninja -C "$dir" -t targets all | sed -n 's/^\([^:]*\.\(o\|a\)\): .*/\1/p')
  echo "compiling ${#objects[@]} objects and archives (the programs need a C++ runtime to link)"
  ninja -C "$dir" -j "$jobs" -k 0 "${objects[@]}" >>"$dir.objects.log" 2>&1 && return 0
  grep -E '^(FAILED:|[^ ]+:[0-9]+:[0-9]+: error:)' "$dir.objects.log" | head -n 40
  return 1
}

# --- the configurations

# The shipped build: every test, the exports, the install, the Android
# files and the docs' commands; client, platform and tools suites also run
# whole three times, shuffled.
config_release() {
  run_config release full -- -DCMAKE_BUILD_TYPE=Release -DCOMM_REPEAT_TESTS=ON
}

config_asan() {
  run_config asan full -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOMM_SANITIZE=ON
}

# Only the tests that start threads or servers; a race fails its test.
config_tsan() {
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
    run_config tsan full -L threads -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOMM_TSAN=ON
}

config_fuzz() {
  run_config fuzz full -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOMM_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCOMM_FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
}

config_aarch64() {
  run_config aarch64 full -- -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
}

# C++ through g++, then through clang, whose checks are Android's.
config_musl() {
  run_config musl full -- -DCMAKE_BUILD_TYPE=Release -DCOMM_MUSL=ON -DCMAKE_TOOLCHAIN_FILE=cmake/musl.cmake &&
    run_config musl-clang full -- -DCMAKE_BUILD_TYPE=Release -DCOMM_MUSL=ON -DCOMM_MUSL_CXX=clang++ \
      -DCMAKE_TOOLCHAIN_FILE=cmake/musl.cmake
}

# The build for Android, at the library's lowest level and at the tools'.
# With an NDK (ANDROID_NDK_ROOT): the real build, every program linked, the
# test programs run on the device that adb reaches. Without one: the tree
# that cmake/android/make-sysroot.sh makes under build/ (link stubs from
# Android's export maps, musl's declarations for aarch64): the two libraries
# compiled, linked and checked, everything else compiled. Then every Soong
# module, compiled with the flags Soong gives it.
config_android() {
  local toolchain=() build=full level sysroot log cc rc=0
  local ndk_root=${ANDROID_NDK_ROOT:-}
  if [ -n "$ndk_root" ]; then
    echo "=== android: the NDK in $ndk_root"
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$ndk_root/build/cmake/android.toolchain.cmake" -DANDROID_ABI=arm64-v8a)
    sysroot=$ndk_root/toolchains/llvm/prebuilt/linux-x86_64/sysroot
  else
    log=build/android-sysroot.log
    bash cmake/android/make-sysroot.sh build/android-sysroot "${android_levels[@]}" 10000 >"$log" 2>&1 || rc=$?
    if [ $rc -eq 3 ]; then
      lacking android "no NDK in ANDROID_NDK_ROOT, and $(tail -n 1 "$log")"
      return
    fi
    [ $rc -eq 0 ] || { cat "$log"; failed android "the sysroot" "$log"; return; }
    echo "=== android: $(tail -n 1 "$log")"
    toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/android/sysroot.toolchain.cmake -DANDROID_NDK="$PWD/build/android-sysroot")
    sysroot=build/android-sysroot/toolchains/llvm/prebuilt/linux-x86_64/sysroot
    build=objects
  fi
  for level in "${android_levels[@]}"; do
    run_config "android-$level" $build -- -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" \
      -DANDROID_PLATFORM="android-$level" || return
  done
  # The oldest clang Debian has (an NDK brings its own).
  if [ $build = objects ]; then
    run_config "android-${android_levels[1]}-clang13" objects -- -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" \
      -DANDROID_PLATFORM="android-${android_levels[1]}" -DCOMM_ANDROID_CLANG=clang-13 || return
  fi
  for cc in clang-16 clang-14 clang-13; do
    echo "=== android-soong-$cc: every module as Soong compiles it"
    log=build/android-soong-$cc.log
    if ! CLANG=$cc COMM_JOBS=$jobs tests/android/soong/compile_modules.sh "$sysroot" \
      "build/android-soong-$cc" >"$log" 2>&1; then
      grep -E 'FAIL|error:|module' "$log" | head -n 40
      failed "android-soong-$cc" "a module did not compile" "$log"
      return
    fi
    summary+=("android-soong-$cc: $(grep -oE '[0-9]+ modules compiled for [^ ]+' "$log" | tail -n 1)")
  done
  if [ $build = objects ]; then
    summary+=("android: no NDK: proved the two libraries compile for arm64 at API ${android_levels[*]} against musl's declarations and link against stubs of Android's maps (exports, SONAME, NEEDED, imports' API levels checked), and everything else compiles; an NDK (ANDROID_NDK_ROOT) is needed for bionic's own headers and fortified calls, libc++'s runtime, and linking and running the programs")
  fi
}

mkdir -p build
status=0
for c in "${selected[@]}"; do
  "config_$c" || { status=1; break; }
done

echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "all configurations: $total_pass passed, $total_fail failed, $total_skip skipped"
exit $status
