#!/usr/bin/env bash
# The full test run: installs what is missing, then builds and tests each
# configuration (host release, host ASan+UBSan, ThreadSanitizer, the fuzz
# targets, AArch64 under qemu-user, the library against musl with g++ and
# clang, the build for Android). Exits non-zero on the first failing stage.
#   bash cmake/test-all.sh              everything
#   CONFIGS="release asan" bash cmake/test-all.sh    a subset
#   FUZZ_SECONDS=600 bash cmake/test-all.sh          longer fuzzing
#   ANDROID_NDK_ROOT=<ndk> bash cmake/test-all.sh    Android against a real NDK
#   COMM_ANDROID_MAPS=<dir>                          Android's export maps
#                                                    (default ../shared/bionic/map)
set -euo pipefail
cd "$(dirname "$0")/.."

# Every configuration, in the order they run; CONFIGS names a subset.
all_configs="release asan tsan fuzz aarch64 musl android"
configs=${CONFIGS:-$all_configs}
for c in $configs; do
  if [[ " $all_configs " != *" $c "* ]]; then
    echo "test-all: unknown configuration '$c' in CONFIGS; the configurations are: $all_configs" >&2
    exit 2
  fi
done
[ -n "${configs//[[:space:]]/}" ] || { echo "test-all: CONFIGS names no configuration; the configurations are: $all_configs" >&2; exit 2; }

bash cmake/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
summary=()
total_pass=0
total_fail=0
total_skip=0

# run_config NAME [cmake options...]; CTEST_ARGS (an array) narrows the test run.
run_config() {
  local name=$1; shift
  local dir=build/$name
  echo "=== $name: configure"
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  echo "=== $name: build"
  if [ "$BUILD" = objects ]; then
    build_objects "$dir" || return 1
  else
    cmake --build "$dir" -j "$jobs" 2>&1 | tail -n 40
    [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  fi
  echo "=== $name: test"
  local rc=0
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 "${CTEST_ARGS[@]}" 2>&1 |
    tee "$dir.ctest.log" || rc=$?
  local line skipped
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$dir.ctest.log" | tail -n 1 || true)
  # ctest counts a skipped test (GTEST_SKIP, exit code 77) as passed in that
  # line and names it only in its list of tests that did not run.
  skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$dir.ctest.log" || true)
  summary+=("$name: ${line:-no result}; $skipped of them skipped")
  [ "$skipped" -eq 0 ] || mapfile -t -O "${#summary[@]}" summary < <(skip_reasons "$dir")
  if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    total_fail=$((total_fail + BASH_REMATCH[1]))
    total_skip=$((total_skip + skipped))
    total_pass=$((total_pass + BASH_REMATCH[2] - BASH_REMATCH[1] - skipped))
  fi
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
  cmake --build "$dir" -j "$jobs" --target communication readfile 2>&1 | tail -n 40
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  mapfile -t objects < <(ninja -C "$dir" -t targets all | sed -n 's/^\([^:]*\.\(o\|a\)\): .*/\1/p')
  echo "compiling ${#objects[@]} objects and archives (the programs need a C++ runtime to link)"
  ninja -C "$dir" -j "$jobs" -k 0 "${objects[@]}" >"$dir.objects.log" 2>&1 && return 0
  grep -E '^(FAILED:|[^ ]+:[0-9]+:[0-9]+: error:)' "$dir.objects.log" | head -n 40
  return 1
}

# The build for Android, at the library's lowest level and at the tools'.
# With an NDK (ANDROID_NDK_ROOT): the real build, every program linked, the
# test programs run on the device that adb reaches. Without one: the tree
# that cmake/android/make-sysroot.sh makes under build/ (link stubs from
# Android's export maps, musl's declarations for aarch64): the two libraries
# compiled, linked and checked, everything else compiled, and every Soong
# module compiled with the flags Soong gives it. Without the maps a user's
# machine skips it with one line; under CI (CI=true) that fails.
run_android() {
  local toolchain=() build=full level sysroot_log=build/android-sysroot.log
  local ndk_root=${ANDROID_NDK_ROOT:-}
  if [ -n "$ndk_root" ] && [ -f "$ndk_root/build/cmake/android.toolchain.cmake" ]; then
    echo "=== android: the NDK in $ndk_root"
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$ndk_root/build/cmake/android.toolchain.cmake" -DANDROID_ABI=arm64-v8a)
  else
    [ -z "$ndk_root" ] || echo "=== android: $ndk_root has no build/cmake/android.toolchain.cmake: not an NDK"
    local rc=0
    bash cmake/android/make-sysroot.sh build/android-sysroot 24 30 10000 >"$sysroot_log" 2>&1 || rc=$?
    if [ $rc -eq 3 ] && [ "${CI:-}" != true ]; then
      summary+=("android: skipped: no NDK in ANDROID_NDK_ROOT, and $(tail -n 1 "$sysroot_log")")
      return 0
    fi
    if [ $rc -ne 0 ]; then
      cat "$sysroot_log"
      summary+=("android: failed: $(tail -n 1 "$sysroot_log")")
      return 1
    fi
    echo "=== android: $(tail -n 1 "$sysroot_log")"
    toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/android/sysroot.toolchain.cmake -DANDROID_NDK="$PWD/build/android-sysroot")
    build=objects
  fi
  for level in 24 30; do
    BUILD=$build run_config android-$level -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" \
      -DANDROID_PLATFORM=android-$level || return 1
  done
  # The oldest clang Debian has (an NDK brings its own).
  if [ $build = objects ]; then
    BUILD=objects run_config android-30-clang13 -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" \
      -DANDROID_PLATFORM=android-30 -DCOMM_ANDROID_CLANG=clang-13 || return 1
  fi
  # Every cc module of every Android.bp, compiled with the flags Soong gives
  # a vendor module, against the same sysroot.
  local sysroot=build/android-sysroot/toolchains/llvm/prebuilt/linux-x86_64/sysroot cc log
  [ $build = objects ] || sysroot=$ndk_root/toolchains/llvm/prebuilt/linux-x86_64/sysroot
  for cc in clang-16 clang-14 clang-13; do
    echo "=== android-soong-$cc: every module as Soong compiles it"
    log=build/android-soong-$cc.log
    if CLANG=$cc COMM_JOBS=$jobs tests/android/soong/compile_modules.sh "$sysroot" \
      "build/android-soong-$cc" >"$log" 2>&1; then
      summary+=("android-soong-$cc: $(grep -oE '[0-9]+ modules compiled for [^ ]+' "$log" | tail -n 1)")
    else
      grep -E 'FAIL|error:|module' "$log" | head -n 40
      summary+=("android-soong-$cc: failed (see $log)")
      return 1
    fi
  done
  if [ $build = objects ]; then
    summary+=("android: no NDK: proved the two libraries compile for arm64 at API 24 and 30 against musl's declarations and link against stubs of Android's maps (exports, SONAME, NEEDED, imports' API levels checked), and everything else compiles; an NDK (ANDROID_NDK_ROOT) is needed for bionic's own headers and fortified calls, libc++'s runtime, and linking and running the programs")
  fi
}

mkdir -p build
status=0
CTEST_ARGS=()
BUILD=full
for c in $configs; do
  case $c in
  release) run_config release -DCMAKE_BUILD_TYPE=Release -DCOMM_REPEAT_TESTS=ON || status=1 ;;
  asan)    run_config asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOMM_SANITIZE=ON || status=1 ;;
  tsan)    # Only the tests that start threads or servers; a race fails its test.
           export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
           CTEST_ARGS=(-L threads)
           run_config tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOMM_TSAN=ON || status=1
           CTEST_ARGS=()
           unset TSAN_OPTIONS ;;
  fuzz)    run_config fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOMM_FUZZ=ON \
             -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
             -DCOMM_FUZZ_SECONDS="$fuzz_seconds" || status=1 ;;
  aarch64) run_config aarch64 -DCMAKE_BUILD_TYPE=Release \
             -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake || status=1 ;;
  musl)    # C++ through g++, then through clang, whose checks are Android's.
           run_config musl -DCMAKE_BUILD_TYPE=Release -DCOMM_MUSL=ON \
             -DCMAKE_TOOLCHAIN_FILE=cmake/musl.cmake || status=1
           [ $status -ne 0 ] || run_config musl-clang -DCMAKE_BUILD_TYPE=Release -DCOMM_MUSL=ON \
             -DCOMM_MUSL_CXX=clang++ -DCMAKE_TOOLCHAIN_FILE=cmake/musl.cmake || status=1 ;;
  android) run_android || status=1 ;;
  *) echo "unknown configuration $c"; status=1 ;;
  esac
  [ $status -eq 0 ] || break
done

echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "all configurations: $total_pass passed, $total_fail failed, $total_skip skipped"
exit $status
