#!/usr/bin/env bash
# The link stubs that make-sysroot.sh builds from a small set of map files
# hold, at each level, the symbols (with version and type) that
# expected-LEVEL.txt beside the maps lists, and no other.
# usage: check_stubs.sh MAKE_SYSROOT FIXTURE_DIR WORK_DIR LEVEL...
set -euo pipefail
make=$1 fixture=$2 work=$3
shift 3
rm -rf "$work"
COMM_ANDROID_MAPS=$fixture/map bash "$make" "$work" "$@" >/dev/null
status=0
for level in "$@"; do
  stub=$work/toolchains/llvm/prebuilt/linux-x86_64/sysroot/usr/lib/aarch64-linux-android/$level/libc.so
  have=$(readelf --dyn-syms -W "$stub" |
         awk '($5 == "GLOBAL" || $5 == "WEAK") && $7 != "UND" && $7 != "ABS" { print $8, $4 }' | sort)
  if [ "$have" != "$(sort "$fixture/expected-$level.txt")" ]; then
    echo "API $level: the stub differs from expected-$level.txt (< expected only, > stub only):"
    diff <(sort "$fixture/expected-$level.txt") <(echo "$have") || true
    status=1
  else
    echo "API $level: $(wc -l <<<"$have") symbols, as expected"
  fi
done
exit $status
