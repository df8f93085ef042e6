#!/usr/bin/env bash
# Compiles every cc module of the tree's Android.bp files with the flags
# Soong gives it for an arm64 vendor image, against an NDK-shaped sysroot,
# and links each where the sysroot has what its link line names.
# usage: compile_modules.sh SYSROOT [OUT_DIR]
#   OUT_DIR: objects, Soong's ninja file and the check's (default:
#   build/soong-compile under the tree). CLANG (default clang) picks the
#   compiler, COMM_JOBS (default 4) the compiles at once, COMM_STUB_API the
#   API level of the sysroot's link stubs (default: the highest it has).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 SYSROOT [OUT_DIR]" >&2; exit 2; }
sysroot=$(cd "$1" && pwd)
out=${2:-$top/build/soong-compile}
mkdir -p "$out"
out=$(cd "$out" && pwd)
clang=$(command -v "${CLANG:-clang}") || { echo "compile_modules: no ${CLANG:-clang}" >&2; exit 1; }
ninja=$(command -v ninja) || { echo "compile_modules: no ninja" >&2; exit 1; }
cd "$here"
# Soong's Go sources from Debian, in GOPATH mode: no module proxy, no network.
exec env GO111MODULE=off GOPATH=/usr/share/gocode GOFLAGS= GOPROXY=off GOENV=off \
  GOCACHE="$out/go-cache" go test -count=1 -v -run '^TestModulesCompile$' . \
  -args -source-dir="$top" -sysroot="$sysroot" -compile-out="$out" -clang="$clang" \
  -ninja="$ninja" -jobs="${COMM_JOBS:-4}" ${COMM_STUB_API:+-stub-api="$COMM_STUB_API"}
