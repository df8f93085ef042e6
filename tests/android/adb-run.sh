#!/usr/bin/env bash
# Runs one test program of an NDK build on the device that adb reaches, in
# /data/local/tmp/communication, beside every shared library of the build
# that it needs: the two libraries, and those a test links of its own (the
# binding test's probe library). The test needs root (adb root) for its
# private mount namespace.
# usage: adb-run.sh BUILD_DIR PROGRAM [ARG...]   (ctest's emulator)
set -euo pipefail
build=$1 program=$2
shift 2
dir=/data/local/tmp/communication

# The build's libraries that PROGRAM needs, and those they need in turn;
# the C library, liblog and the rest are the device's.
declare -A seen=()
push=("$program")
queue=("$program")
while [ "${#queue[@]}" -gt 0 ]; do
  elf=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r lib; do
    [ -n "${seen[$lib]:-}" ] && continue
    seen[$lib]=1
    found=$(find "$build" -name "$lib" -type f -print -quit)
    if [ -n "$found" ]; then
      push+=("$found")
      queue+=("$found")
    fi
  done < <(llvm-readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done

adb shell mkdir -p "$dir" >/dev/null
adb push --sync "${push[@]}" "$dir/" >/dev/null
exec adb shell "cd $dir && LD_LIBRARY_PATH=$dir ./$(basename "$program")$(printf ' %q' "$@")"
