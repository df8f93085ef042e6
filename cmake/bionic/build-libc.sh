#!/usr/bin/env bash
# Builds a static bionic (libc.a and its crt objects) from bionic's own
# sources, with Debian's clang and lld and the stand-ins in shim/, for C
# programs that run on bionic itself: natively on x86_64, under
# qemu-aarch64 on arm64.
#
# usage: build-libc.sh ARCH OUT
#   ARCH  x86_64 or arm64
#   OUT   the folder to make or bring up to date
#
# Environment:
#   COMM_BIONIC_DIR  holds bionic's libc/ sources in src/libc (default:
#                    ../shared/bionic beside the source tree)
#   COMM_CLANG       the clang to build with (default: clang-16; clang-14
#                    lacks __builtin_memset_inline, which bionic uses)
#   COMM_JOBS        parallel compiles (default: nproc)
#
# Exit status: 0 when OUT is complete; 3 when COMM_BIONIC_DIR holds no
# bionic sources (nothing is made; the message names the folder); 1 on any
# other failure.
#
# Output, under OUT:
#   lib/libc.a                    bionic's libc with the stand-ins
#   lib/crtbegin_static.o         crtbegin.c (static) and crtbrand.S
#   lib/crtend_android.o          crtend.S
#   lib/libgcc.a                  the compiler's helpers for ARCH (a link)
#   bionic.cmake                  what cmake/bionic/toolchain.cmake reads
#   stamp                         what the tree was made from; while it
#                                 matches, nothing is compiled again
set -euo pipefail

if [ $# -ne 2 ]; then
  sed -n '/^# usage:/,/^#   OUT/p' "$0" >&2
  exit 1
fi
arch=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
bionic=${COMM_BIONIC_DIR:-$here/../../../shared/bionic}
clang=${COMM_CLANG:-clang-16}
jobs=${COMM_JOBS:-$(nproc)}

libc=$bionic/src/libc
if [ ! -f "$libc/Android.bp" ] || [ ! -f "$libc/SYSCALLS.TXT" ]; then
  echo "no bionic sources in $bionic/src/libc" >&2
  exit 3
fi
libc=$(cd "$libc" && pwd)
case $arch in
x86_64) triple=x86_64-linux-android10000 asm=asm-x86 libgcc=$(gcc -print-libgcc-file-name) ;;
arm64)  triple=aarch64-linux-android10000 asm=asm-arm64
        libgcc=$(aarch64-linux-gnu-gcc -print-libgcc-file-name) ;;
*) echo "ARCH is x86_64 or arm64, not '$arch'" >&2; exit 1 ;;
esac
command -v "$clang" >/dev/null || { echo "$clang is missing (cmake/install-deps.sh installs clang-16)" >&2; exit 1; }
lld=ld.lld-${clang#clang-}
command -v "$lld" >/dev/null || lld=ld.lld
[ -f "$libgcc" ] || { echo "no libgcc.a for $arch at $libgcc" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)

# What the tree is made from: the sources' listing with sizes and times,
# these scripts and stand-ins, the compiler.
stamp=$( { find "$libc" -type f -printf '%P %s %T@\n' | sort; cat "$0" "$here/plan.py";
           find "$here/shim" -type f | sort | xargs cat; "$clang" --version; echo "$libgcc"; } |
         sha256sum | cut -c1-16)
if [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp" ] && [ -f "$out/lib/libc.a" ]; then
  echo "bionic $arch: up to date in $out"
  exit 0
fi
rm -f "$out/stamp"
mkdir -p "$out/gen" "$out/lib"

# The system call stubs, by bionic's own generator.
python3 "$libc/tools/gensyscalls.py" "$arch" "$libc/SYSCALLS.TXT" >"$out/gen/syscalls-$arch.S"
python3 "$here/plan.py" "$arch" "$libc" "$here/shim" "$out/gen" "$out/obj" "$clang" "$out/build.ninja"
if ! ninja -C "$out" -j "$jobs" -k 0 >"$out/ninja.log" 2>&1; then
  grep -E '^(FAILED:|.*error:)' "$out/ninja.log" | head -n 30 >&2
  exit 1
fi
rm -f "$out/lib/libc.a"
ar rcs "$out/lib/libc.a" $(cat "$out/build.ninja.objects")

# The crt objects of a static executable.
cflags=(--target=$triple -nostdlibinc -fPIE -O2 -isystem "$libc/include" -isystem "$libc/kernel/uapi"
        -isystem "$libc/kernel/uapi/$asm" -isystem "$libc/kernel/android/uapi" -I"$libc" -I"$libc/bionic"
        -I"$libc/private" -I"$libc/platform" -I"$libc/async_safe/include" -I"$here/shim/include")
"$clang" "${cflags[@]}" -DCRTBEGIN_STATIC -c "$libc/arch-common/bionic/crtbegin.c" -o "$out/gen/crtbegin.o"
"$clang" "${cflags[@]}" -D__ASSEMBLY__ -DPLATFORM_SDK_VERSION=10000 \
  -c "$libc/arch-common/bionic/crtbrand.S" -o "$out/gen/crtbrand.o"
"$lld" -r "$out/gen/crtbegin.o" "$out/gen/crtbrand.o" -o "$out/lib/crtbegin_static.o"
"$clang" "${cflags[@]}" -D__ASSEMBLY__ -c "$libc/arch-common/bionic/crtend.S" -o "$out/lib/crtend_android.o"
ln -sf "$libgcc" "$out/lib/libgcc.a"

cat >"$out/bionic.cmake" <<CMAKE
# Written by cmake/bionic/build-libc.sh: bionic $arch as built in this folder.
set(COMM_BIONIC_ARCH $arch)
set(COMM_BIONIC_TRIPLE $triple)
set(COMM_BIONIC_CLANG $clang)
set(COMM_BIONIC_LLD $lld)
set(COMM_BIONIC_INCLUDES "$libc/include;$libc/kernel/uapi;$libc/kernel/uapi/$asm;$libc/kernel/android/uapi")
set(COMM_BIONIC_LIB "$out/lib")
CMAKE
echo "$stamp" >"$out/stamp"
echo "bionic $arch: $(wc -l <"$out/build.ninja.objects") files, libc.a of $(du -k "$out/lib/libc.a" | cut -f1) KiB in $out"
