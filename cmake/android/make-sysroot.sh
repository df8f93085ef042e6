#!/usr/bin/env bash
# Assembles an NDK-shaped tree for aarch64-linux-android from bionic's headers
# and export maps, so that Debian's clang and lld can compile and link for
# Android without an NDK.
#
# usage: make-sysroot.sh OUT API...
#   OUT   the tree to make or bring up to date (an NDK root in shape)
#   API   one or more API levels to build link stubs for (24, 30, 10000 ...)
#
# Environment:
#   COMM_BIONIC_DIR  bionic's headers and maps (default: ../shared/bionic
#                    beside the source tree); its README says what it holds
#   COMM_CLANG       the clang that builds the stubs (default: clang)
#
# Exit status: 0 when OUT is complete for every API; 3 when COMM_BIONIC_DIR
# holds no bionic (nothing is made; the message names the folder); 1 on
# any other failure.
#
# Output, under OUT (the layout of an NDK, so its toolchain conventions hold):
#   toolchains/llvm/prebuilt/linux-x86_64/sysroot/       the sysroot
#     usr/include/                 bionic's headers (with arm64's asm/ under
#                                  aarch64-linux-android/), android/log.h
#                                  from Debian's android-liblog-dev,
#                                  libc++ 14's headers in c++/v1, and the
#                                  android/ndk-version.h of NDK r25 (the
#                                  NDK of libc++ 14), which libc++ reads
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
  sed -n '/^# usage:/,/^# any other/p' "$0" >&2
  exit 1
fi
out=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
bionic=${COMM_BIONIC_DIR:-$here/../../../shared/bionic}
clang=${COMM_CLANG:-clang}
triple=aarch64-linux-android

if [ ! -f "$bionic/map/libc.map.txt" ] || [ ! -d "$bionic/sysroot/usr/include" ]; then
  echo "no bionic headers and maps in $bionic" >&2
  exit 3
fi
bionic=$(cd "$bionic" && pwd)
for api in "$@"; do
  [[ $api =~ ^[0-9]+$ ]] && [ "$api" -ge 21 ] || { echo "API level $api: a number, 21 or more" >&2; exit 1; }
done

log_h=/usr/include/android/log.h
cxx_v1=/usr/lib/llvm-14/include/c++/v1
[ -f "$log_h" ] || { echo "$log_h is missing (android-liblog-dev)" >&2; exit 1; }
[ -f "$cxx_v1/__config" ] || { echo "$cxx_v1 is missing (libc++-14-dev)" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
sysroot=$out/toolchains/llvm/prebuilt/linux-x86_64/sysroot
libdir=$sysroot/usr/lib/$triple

# What the tree is made from: when this changes, everything is made again.
stamp=$( { cat "$0" "$bionic"/map/*.map.txt "$log_h" "$cxx_v1/__config"; "$clang" --version; } | sha256sum | cut -c1-16)
if [ "$(cat "$out/comm-sysroot.stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$out/toolchains" "$out/sources"
fi

# --- headers, the empty libgcc.a, GoogleTest's sources
if [ ! -d "$sysroot/usr/include" ]; then
  tmp=$sysroot/usr/include.tmp
  rm -rf "$tmp"
  mkdir -p "$tmp/c++"
  cp -R "$bionic/sysroot/usr/include/." "$tmp/"
  mkdir -p "$tmp/android"
  cp "$log_h" "$tmp/android/log.h"
  cp -R "$cxx_v1" "$tmp/c++/v1"
  # The NDK's libc++ keeps its names in the namespace std::__ndk1.
  sed -i 's|^/\* #undef _LIBCPP_ABI_NAMESPACE \*/$|#define _LIBCPP_ABI_NAMESPACE __ndk1|' "$tmp/c++/v1/__config_site"
  # An NDK generates android/ndk-version.h, which libc++'s bionic support
  # includes: the one of r25, the NDK whose libc++ is 14.
  cat >"$tmp/android/ndk-version.h" <<'NDK'
#pragma once
#define __NDK_MAJOR__ 25
#define __NDK_MINOR__ 0
#define __NDK_BETA__ 0
#define __NDK_BUILD__ 0
#define __NDK_CANARY__ 0
NDK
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
    map_to_stub "$bionic/map/$lib.map.txt" "$api" "$tmp/src/$lib.c" "$tmp/src/$lib.map"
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
