#!/usr/bin/env bash
# Assembles an NDK-shaped tree for aarch64-linux-android from Android's export
# maps and C library declarations that are not Android's, so that Debian's
# clang and lld can compile and link for Android without an NDK.
#
# usage: make-sysroot.sh OUT API...
#   OUT   the tree to make or bring up to date (an NDK root in shape)
#   API   one or more API levels to build link stubs for (24, 30, 10000 ...)
#
# Environment:
#   COMM_ANDROID_MAPS  the folder of libc.map.txt, libm.map.txt, libdl.map.txt
#                      and liblog.map.txt (default: ../shared/bionic/map
#                      beside the source tree)
#   COMM_CLANG         the clang that builds the stubs (default: clang)
#
# Exit status: 0 when OUT is complete for every API; 3 when the maps are
# missing (nothing is made; the message names the folder); 1 on any other
# failure.
#
# Output, under OUT (the layout of an NDK, so its toolchain conventions hold):
#   toolchains/llvm/prebuilt/linux-x86_64/sysroot/       the sysroot
#     usr/include/                 musl's headers for aarch64 (Debian's
#                                  musl-dev:arm64), Linux's arm64 user-space
#                                  headers (linux/, asm-generic/, and asm/
#                                  under aarch64-linux-android/, from
#                                  linux-libc-dev-arm64-cross), android/log.h
#                                  from Debian's android-liblog-dev, libc++
#                                  14's headers in c++/v1, and two small
#                                  headers of our own: sys/cdefs.h (the
#                                  API-level mark that android/log.h
#                                  uses) and android/api-level.h (an NDK
#                                  header that GoogleTest includes)
#     usr/lib/aarch64-linux-android/libgcc.a               empty archive
#     usr/lib/aarch64-linux-android/API/                   per level:
#       libc.so libm.so libdl.so liblog.so   link stubs, as an NDK's stubs
#                                            for that level hold them
#       crtbegin_so.o crtend_so.o crtend_android.o   empty objects
#       crtbegin_dynamic.o                   the entry symbol _start alone
#   sources/third_party/googletest -> Debian's GoogleTest sources, when
#                                     libgtest-dev is installed
#   comm-sysroot.stamp                what the tree was made from
#
# The declarations are musl's, not bionic's: what compiles here uses only
# what C, POSIX and Linux declare. What bionic alone declares, the
# availability attributes of its API levels and its _FORTIFY_SOURCE forms
# are not in them; the link stubs and the import check stand for the levels.
#
# A stub holds a symbol where an NDK stub for arm64 at that level would:
# not in a node named *_PRIVATE or *_PLATFORM, nor one tagged platform-only;
# not tagged apex, llndk or systemapi (those are for other partitions); not
# tagged for other architectures only; introduced at or below the level
# (introduced-arm64= over introduced=, on the symbol and on its node). var
# makes a data symbol; versioned=N leaves the symbol out of its version node
# below level N, as the shipped library had it then.
#
# Compile with: clang --target=aarch64-linux-androidAPI --sysroot=SYSROOT
# -fuse-ld=lld (C++: -stdlib=libc++ -stdlib++-isystem SYSROOT/usr/include/c++/v1).
set -euo pipefail

if [ $# -lt 2 ]; then
  sed -n '/^# usage:/,/^# failure\./p' "$0" >&2
  exit 1
fi
out=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
maps=${COMM_ANDROID_MAPS:-$here/../../../shared/bionic/map}
clang=${COMM_CLANG:-clang}
triple=aarch64-linux-android

for lib in libc libm libdl liblog; do
  if [ ! -f "$maps/$lib.map.txt" ]; then
    echo "no Android export maps in $maps ($lib.map.txt is missing)" >&2
    exit 3
  fi
done
maps=$(cd "$maps" && pwd)
for api in "$@"; do
  [[ $api =~ ^[0-9]+$ ]] && [ "$api" -ge 21 ] || { echo "API level $api: a number, 21 or more" >&2; exit 1; }
done

musl_h=/usr/include/aarch64-linux-musl
uapi_h=/usr/aarch64-linux-gnu/include
log_h=/usr/include/android/log.h
cxx_v1=/usr/lib/llvm-14/include/c++/v1
[ -f "$musl_h/stdio.h" ] || { echo "$musl_h is missing (musl-dev:arm64; cmake/install-deps.sh)" >&2; exit 1; }
[ -f "$uapi_h/linux/types.h" ] || { echo "$uapi_h/linux is missing (linux-libc-dev-arm64-cross)" >&2; exit 1; }
[ -f "$log_h" ] || { echo "$log_h is missing (android-liblog-dev)" >&2; exit 1; }
[ -f "$cxx_v1/__config" ] || { echo "$cxx_v1 is missing (libc++-14-dev)" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
sysroot=$out/toolchains/llvm/prebuilt/linux-x86_64/sysroot
libdir=$sysroot/usr/lib/$triple

# What the tree is made from: when this changes, everything is made again.
stamp=$( {
  cat "$0" "$maps"/*.map.txt "$log_h" "$cxx_v1/__config"
  dpkg-query -W -f='${Package} ${Version}\n' musl-dev:arm64 linux-libc-dev-arm64-cross 2>/dev/null || true
  "$clang" --version
} | sha256sum | cut -c1-16)
if [ "$(cat "$out/comm-sysroot.stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$out/toolchains" "$out/sources"
fi

# --- headers, the empty libgcc.a, GoogleTest's sources
if [ ! -d "$sysroot/usr/include" ]; then
  tmp=$sysroot/usr/include.tmp
  rm -rf "$tmp"
  mkdir -p "$tmp/c++" "$tmp/android" "$tmp/$triple"
  cp -R "$musl_h/." "$tmp/"
  cp -R "$uapi_h/linux" "$uapi_h/asm-generic" "$tmp/"
  cp -R "$uapi_h/asm" "$tmp/$triple/asm"
  cp "$log_h" "$tmp/android/log.h"
  cp -R "$cxx_v1" "$tmp/c++/v1"
  # Every copy is ours to change and to remove, whatever its source's modes.
  chmod -R u+w "$tmp"
  # The NDK's libc++ keeps its names in the namespace std::__ndk1. Under
  # it lie musl's headers, which libc++ is told, with its own table of
  # character classes (musl's ctype has none for it).
  sed -i -e 's|^/\* #undef _LIBCPP_ABI_NAMESPACE \*/$|#define _LIBCPP_ABI_NAMESPACE __ndk1|' \
    -e 's|^/\* #undef _LIBCPP_HAS_MUSL_LIBC \*/$|#define _LIBCPP_HAS_MUSL_LIBC\n#define _LIBCPP_PROVIDES_DEFAULT_RUNE_TABLE|' \
    "$tmp/c++/v1/__config_site"
  # libc++ takes its locale support from its bionic header on Android,
  # which is empty without bionic: there, musl's is taken.
  bionic_locale=$tmp/c++/v1/__support/android/locale_bionic.h
  sed -i 's|^#define _LIBCPP_SUPPORT_ANDROID_LOCALE_BIONIC_H$|&\n#if !defined(__BIONIC__)\n#include <__support/musl/xlocale.h>\n#endif|' \
    "$bionic_locale"
  grep -q '^#include <__support/musl/xlocale.h>$' "$bionic_locale" || { echo "$bionic_locale: not as expected" >&2; exit 1; }
  [ "$(grep -cE '^#define _LIBCPP_(ABI_NAMESPACE __ndk1|HAS_MUSL_LIBC|PROVIDES_DEFAULT_RUNE_TABLE)$' \
    "$tmp/c++/v1/__config_site")" -eq 3 ] || { echo "$cxx_v1/__config_site: not as expected" >&2; exit 1; }
  # errno is the one name of the C library's interface that musl's headers
  # spell otherwise than bionic's ABI, which the stubs hold: bionic's errno
  # is *__errno().
  sed -i 's/__errno_location/__errno/g' "$tmp/errno.h"
  grep -q '^#define errno (\*__errno())$' "$tmp/errno.h" || { echo "$musl_h/errno.h: errno not as expected" >&2; exit 1; }
  # POSIX.1-2024's pthread_cond_clockwait, which musl 1.2.3 predates and
  # libc++ calls on Android from API 30 on (bionic has it from 30).
  cat >>"$tmp/pthread.h" <<'CLOCKWAIT'
#ifdef __cplusplus
extern "C" {
#endif
int pthread_cond_clockwait(pthread_cond_t *__restrict, pthread_mutex_t *__restrict, clockid_t,
                           const struct timespec *__restrict);
#ifdef __cplusplus
}
#endif
CLOCKWAIT
  # android/log.h takes __INTRODUCED_IN from <sys/cdefs.h>, which musl has
  # not: here it is clang's availability attribute, so that a call of a
  # logger function newer than the level built for is flagged, as an NDK's
  # headers flag it (-Wunguarded-availability).
  cat >"$tmp/sys/cdefs.h" <<'CDEFS'
#pragma once
#define __INTRODUCED_IN(api) __attribute__((__availability__(android, introduced = api)))
CDEFS
  # An NDK header that GoogleTest's port layer includes; the compiler gives
  # the level (__ANDROID_API__) itself.
  cat >"$tmp/android/api-level.h" <<'API'
#pragma once
#define __ANDROID_API_FUTURE__ 10000
#ifndef __ANDROID_API__
#define __ANDROID_API__ __ANDROID_API_FUTURE__
#endif
API
  mv "$tmp" "$sysroot/usr/include"
fi
mkdir -p "$libdir"
printf '!<arch>\n' >"$libdir/libgcc.a"
if [ -d /usr/src/googletest/googletest/src ] && [ ! -e "$out/sources/third_party/googletest" ]; then
  mkdir -p "$out/sources/third_party"
  ln -s /usr/src/googletest/googletest "$out/sources/third_party/googletest"
fi

# --- link stubs
# map_to_stub MAP API C_OUT SCRIPT_OUT: the stub's source and version script.
map_to_stub() {
  awk -v api="$2" -v arch=arm64 -v c_out="$3" -v v_out="$4" '
    function fail(msg) { print FILENAME ":" FNR ": " msg > "/dev/stderr"; bad = 1; exit 1 }
    # A level as a number; the maps may also name a release by its codename.
    function level(v) {
      if (v ~ /^[0-9]+$/) return v + 0
      if (v in codename) return codename[v]
      fail("unknown API level " v)
    }
    # Splits a comment into tags[]; returns their number.
    function parse_tags(comment,    n, i, t, kv) {
      split("", tags)
      sub(/^[^#]*#/, "", comment)
      n = split(comment, t, /[ \t]+/)
      for (i = 1; i <= n; i++) if (t[i] != "") tags[t[i]] = 1
    }
    # Whether the tagged object (symbol or node) is left out of an NDK stub.
    function omitted(    t, archs, intro, intro_arch, m) {
      if ("platform-only" in tags || "apex" in tags || "llndk" in tags || "systemapi" in tags) return 1
      archs = 0
      for (t in tags) if (t in arch_names) archs++
      if (archs > 0 && !(arch in tags)) return 1
      intro = ""; intro_arch = ""
      for (t in tags) {
        if (t ~ /^introduced=/) { m = t; sub(/^[^=]*=/, "", m); intro = level(m) }
        if (t ~ ("^introduced-" arch "=")) { m = t; sub(/^[^=]*=/, "", m); intro_arch = level(m) }
      }
      if (intro_arch != "") intro = intro_arch
      return intro != "" && intro > api
    }
    # Whether the tagged object carries a version at this level.
    function versioned(    t, m) {
      for (t in tags) if (t ~ /^versioned=/) { m = t; sub(/^[^=]*=/, "", m); return api >= level(m) }
      return 1
    }
    BEGIN {
      split("arm arm64 x86 x86_64 riscv64", a, " "); for (i in a) arch_names[a[i]] = 1
      split("G:9 I:14 J:16 J-MR1:17 J-MR2:18 K:19 L:21 L-MR1:22 M:23 N:24 N-MR1:25 O:26 O-MR1:27 P:28 " \
            "Q:29 R:30 S:31 Sv2:32 Tiramisu:33 UpsideDownCake:34 VanillaIceCream:35 current:10000 future:10000", a, " ")
      for (i in a) { split(a[i], kv, ":"); codename[kv[1]] = kv[2] + 0 }
      node = ""
    }
    { line = $0 }
    line ~ /^[ \t]*(#|$)/ { next }
    node == "" && match(line, /^[ \t]*[A-Za-z0-9_]+[ \t]*\{/) {
      node = line; sub(/^[ \t]*/, "", node); sub(/[ \t]*\{.*/, "", node)
      parse_tags(line ~ /#/ ? line : "")
      skip_node = (node ~ /_(PRIVATE|PLATFORM)$/) || omitted()
      node_versioned = versioned()
      nsyms = 0; local = 0
      next
    }
    node == "" { fail("expected a version node: " line) }
    line ~ /^[ \t]*global:[ \t]*(#.*)?$/ { local = 0; next }
    line ~ /^[ \t]*local:[ \t]*(#.*)?$/ { local = 1; next }
    match(line, /^[ \t]*\}[ \t]*[A-Za-z0-9_]*[ \t]*;/) {
      base = line; sub(/^[ \t]*\}[ \t]*/, "", base); sub(/[ \t]*;.*/, "", base)
      if (!skip_node) {
        body = ""
        for (i = 1; i <= nsyms; i++) {
          split(syms[i], s, " ")
          if (s[3] == "weak") printf "__attribute__((weak)) ", s[1] > c_out
          if (s[2] == "var") printf "int %s = 0;\n", s[1] > c_out
          else printf "void %s(void) {}\n", s[1] > c_out
          if (s[4] == 1) body = body "    " s[1] ";\n"
        }
        if (node_versioned && body != "")
          printf "%s {\n  global:\n%s}%s;\n", node, body, (base == "" ? "" : " " base) > v_out
      }
      node = ""
      next
    }
    local { next }
    match(line, /^[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*;/) {
      name = line; sub(/^[ \t]*/, "", name); sub(/[ \t]*;.*/, "", name)
      parse_tags(line ~ /#/ ? line : "")
      if (skip_node || omitted()) next
      syms[++nsyms] = name " " (("var" in tags) ? "var" : "func") " " (("weak" in tags) ? "weak" : "-") " " versioned()
      next
    }
    { fail("not understood: " line) }
    END {
      if (bad) exit 1
      if (node != "") { FNR = "end"; fail("node " node " is not closed") }
      printf "" > c_out; printf "" > v_out
    }' "$1"
}

for api in "$@"; do
  dir=$libdir/$api
  [ -f "$dir/liblog.so" ] && continue
  tmp=$dir.tmp
  rm -rf "$tmp"
  mkdir -p "$tmp/src"  # the stubs' sources and version scripts, removed once built
  for lib in libc libm libdl liblog; do
    map_to_stub "$maps/$lib.map.txt" "$api" "$tmp/src/$lib.c" "$tmp/src/$lib.map"
    "$clang" --target=$triple$api -fuse-ld=lld -nostdlib -shared -fPIC -ffreestanding -fno-builtin -w \
      -Wl,-soname,$lib.so -Wl,--version-script="$tmp/src/$lib.map" -o "$tmp/$lib.so" "$tmp/src/$lib.c"
  done
  : >"$tmp/src/empty.c"
  for crt in crtbegin_so crtend_so crtend_android; do
    "$clang" --target=$triple$api -c -o "$tmp/$crt.o" "$tmp/src/empty.c"
  done
  # An executable's link looks for the entry point: the one symbol here.
  echo 'void _start(void) {}' >"$tmp/src/start.c"
  "$clang" --target=$triple$api -c -o "$tmp/crtbegin_dynamic.o" "$tmp/src/start.c"
  rm -rf "$tmp/src" "$dir"
  mv "$tmp" "$dir"
done
echo "$stamp" >"$out/comm-sysroot.stamp"
echo "sysroot for API $*: $sysroot"
