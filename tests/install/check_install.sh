#!/usr/bin/env bash
# Uses the build as another project would: installs it into a temporary
# prefix, packages it as a .deb, and builds and runs tests/consumer (a
# standalone C project, copied out of the source tree first) against the
# prefix, the unpacked .deb and the sources as a subproject.
# usage: check_install.sh STEP BUILD_DIR SOURCE_DIR
#   setup         installs into a new temporary folder and lists the tree
#   tree          RUNPATHs; the installed commcmd starts with no LD_LIBRARY_PATH
#   find_package  consumer through the CMake package, run against commsim
#   pkg_config    consumer and quiet built with each pkg-config command that
#                 README.md and docs/*.md show; they start; run against commsim
#   deb           cpack -G DEB: contents, Depends, dpkg -x, consumer both ways
#   subproject    consumer with the sources as a subproject, no GoogleTest
#   cleanup       removes the temporary folder
# ctest sets COMM_LIBDIR (relative library folder), COMM_CC, COMM_CXX,
# COMM_GENERATOR, COMM_LIBLOG (the liblog the build linked), COMM_PRIVATE_DEV
# (the in_private_dev helper) and COMM_STATE (file that names the folder).
# Exit status 77: skipped, no private mount namespace for the run (as root
# one is always had; as a normal user it needs user namespaces).
set -euo pipefail
step=$1 build=$2 source=$3
table=$source/platform/commsim/sample-replies.txt
skip=77

fail() { echo "check_install: $*" >&2; exit 1; }

# --- inside the private mount namespace (re-entered through in_private_dev)

# serve COMMSIM COMMCMD CONSUMER: starts commsim on the fixed sockets with
# the sample table and runs the consumer and commcmd against it, with no
# LD_LIBRARY_PATH. The library's log lines (stderr) are shown on failure.
sim_pid="" sim_log=""
stop_sim() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -f "$sim_log" "$sim_log.client"
}
serve() {
  local commsim=$1 commcmd=$2 consumer=$3 out err
  sim_log=$(mktemp)
  err=$sim_log.client
  trap stop_sim EXIT
  # Its own output goes to the log, so nothing holds ctest's pipe open.
  env -u LD_LIBRARY_PATH "$commsim" "$table" </dev/null >"$sim_log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 200); do
    [ -S /dev/socket/AT_COMMUNICATION_SERVER ] && [ -S /dev/socket/DCI_COMMUNICATION_SERVER ] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$sim_log"; fail "commsim did not start"; }
    sleep 0.05
  done
  echo "\$ consumer modem ATI"
  out=$(env -u LD_LIBRARY_PATH "$consumer" modem ATI 2>"$err") || { echo "$out"; cat "$err"; fail "consumer failed"; }
  echo "$out"
  grep -q -F 'CommunicationCommand(modem, ATI): 0 "Simulated modem, revision 1.0"' <<<"$out" ||
    fail "consumer did not get the modem's reply"
  echo "\$ commcmd diag 'log dump'"
  out=$(env -u LD_LIBRARY_PATH "$commcmd" diag "log dump" 2>"$err") || { echo "$out"; cat "$err"; fail "commcmd failed"; }
  echo "$out"
  [ "$out" = $'0001 boot\n0002 attach\n0003 idle' ] || fail "commcmd printed the wrong data"
  [ -z "$(ls -A /dev/communication)" ] || fail "data files left in /dev/communication"
}

if [ "$step" = serve ]; then
  serve "$4" "$5" "$6"
  exit 0
fi

# --- outside

[ -n "${COMM_STATE:-}" ] || fail "COMM_STATE is not set (run through ctest)"
if [ "$step" = setup ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/comm-install.XXXXXX")
  echo "$work" >"$COMM_STATE"
else
  work=$(cat "$COMM_STATE")
  [ -d "$work" ] || fail "no install folder: run the setup step first"
fi
prefix=$work/prefix
libdir=$COMM_LIBDIR
case $work/ in
"$source"/*) fail "the temporary folder $work lies in the source tree" ;;
esac

# run_consumer BIN_DIR CONSUMER: the consumer and BIN_DIR's commcmd against
# BIN_DIR's commsim in a private mount namespace (as root, or as a normal
# user where user namespaces are allowed; skipped, with the reason, where
# none can be had). run_consumer COMMSIM COMMCMD CONSUMER names the two tools.
run_consumer() {
  if [ $# -eq 2 ]; then set -- "$1/commsim" "$1/commcmd" "$2"; fi
  local rc=0 why
  why=$("$COMM_PRIVATE_DEV" true 2>&1) || rc=$?
  if [ "$rc" -eq 77 ]; then
    echo "check_install: skipped: ${why#in_private_dev: }"
    exit $skip
  fi
  [ "$rc" -eq 0 ] || fail "in_private_dev true exited $rc: $why"
  "$COMM_PRIVATE_DEV" bash "$0" serve "$build" "$source" "$@"
}

# consumer_copy NAME: a fresh copy of the consumer project outside the source tree.
consumer_copy() {
  local dir=$work/$1
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -R "$source/tests/consumer" "$dir/src"
  echo "$dir"
}

# cmake_consumer NAME CMAKE_ARG...: configures and builds a copy of the
# consumer; prints the folder it was built in.
cmake_consumer() {
  local dir
  dir=$(consumer_copy "$1")
  shift
  cmake -S "$dir/src" -B "$dir/build" -G "$COMM_GENERATOR" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER="$COMM_CC" -DCMAKE_CXX_COMPILER="$COMM_CXX" "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log" >&2; fail "consumer configure failed"; }
  cmake --build "$dir/build" -j 4 >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; fail "consumer build failed"; }
  echo "$dir/build"
}

# find_package_consumer NAME PREFIX: the consumer through find_package, with
# a check that the package came from PREFIX.
find_package_consumer() {
  local out found
  out=$(cmake_consumer "$1" -DCMAKE_PREFIX_PATH="$2")
  found=$(sed -n 's/^communication_DIR:PATH=//p' "$out/CMakeCache.txt")
  [ "$found" = "$2/$libdir/cmake/communication" ] || fail "find_package took the package from $found"
  echo "find_package(communication 1.0 CONFIG REQUIRED): $found" >&2
  echo "$out/consumer"
}

# shown_pkg_config: the pkg-config commands that README.md and docs/*.md
# show (`cc app.c $(pkg-config ...) ...`), one a line, as a reader copies
# them: a span that wraps onto the next line is joined by one blank.
shown_pkg_config() {
  local page
  for page in "$source/README.md" "$source"/docs/*.md; do
    tr '\n' ' ' <"$page" | grep -oE '`cc app\.c \$\(pkg-config [^`]*`' | tr -d '`' | tr -s ' '
  done | sort -u
}

# pkg_config_consumer NAME PREFIX: builds with every pkg-config command the
# pages show, as written, with PKG_CONFIG_PATH=PREFIX's pkgconfig folder and
# <prefix>/lib read as PREFIX's library folder; app.c is quiet.c where the
# command links communication-log (quiet.c calls liblog), else consumer.c.
# Each program must start with no LD_LIBRARY_PATH: the consumer, given no
# arguments, with its usage (exit status 2, not the loader's 127), and quiet
# with an empty stderr. Prints the path of a consumer so built.
pkg_config_consumer() {
  local dir cmd run app out n=0 rc consumer="" cmds
  dir=$(consumer_copy "$1")
  mapfile -t cmds < <(shown_pkg_config)
  [ "${#cmds[@]}" -gt 0 ] || fail "README.md and docs/*.md show no pkg-config command"
  for cmd in "${cmds[@]}"; do
    n=$((n + 1))
    case $cmd in
    *communication-log*) app=quiet ;;
    *) app=consumer ;;
    esac
    out=$dir/$app-$n
    # shellcheck disable=SC2016 # expanded by the bash that runs the command
    run=${cmd//<prefix>\/lib/'"$COMM_PC_LIB"'}
    run=${run//<prefix>/'"$COMM_PC_PREFIX"'}
    # shellcheck disable=SC2016
    run='"$COMM_CC" -std=c11 -Wall -Wextra -Werror -pedantic -o "$COMM_PC_OUT" "$COMM_PC_APP"'${run#cc app.c}
    echo "\$ $cmd" >&2
    PKG_CONFIG_PATH=$2/$libdir/pkgconfig COMM_PC_LIB=$2/$libdir COMM_PC_PREFIX=$2 COMM_PC_OUT=$out \
      COMM_PC_APP=$dir/src/$app.c bash -c "$run" >&2 || fail "$app.c did not build with: $cmd"
    if [ $app = quiet ]; then
      run_quiet "$out" >&2
      continue
    fi
    rc=0
    env -u LD_LIBRARY_PATH "$out" >/dev/null 2>"$dir/start.log" || rc=$?
    [ "$rc" -eq 2 ] || { cat "$dir/start.log" >&2; fail "the program that '$cmd' builds does not start (exit status $rc)"; }
    consumer=$out
  done
  [ -n "$consumer" ] || fail "no pkg-config command shown builds a program without communication-log"
  echo "$consumer"
}

# run_quiet QUIET: the program that quiets the library's log and then takes
# it through a logger of its own (docs/client.md's recipe), with no
# LD_LIBRARY_PATH: it must start, and print nothing on stderr.
run_quiet() {
  local out err
  err=$(mktemp)
  out=$(env -u LD_LIBRARY_PATH "$1" 2>"$err") || { echo "$out"; cat "$err"; rm -f "$err"; fail "quiet failed"; }
  echo "\$ quiet"
  echo "$out"
  if [ -s "$err" ]; then cat "$err"; rm -f "$err"; fail "the silenced log reached stderr"; fi
  rm -f "$err"
}

# The RUNPATH (or RPATH) of an ELF file.
run_paths() { readelf -d -W "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p'; }

# The files of an install tree, relative to its prefix.
expected_tree() {
  printf '%s\n' bin/commcmd bin/commsim \
    include/communication/communication.h include/communication/safe_format.h include/communication/safe_mem.h \
    "$libdir"/cmake/communication/communicationConfig.cmake \
    "$libdir"/cmake/communication/communicationConfigVersion.cmake \
    "$libdir"/cmake/communication/communicationTargets-CONFIG.cmake \
    "$libdir"/cmake/communication/communicationTargets.cmake \
    "$libdir"/libcommunication.so "$libdir"/libreadfile.so "$libdir"/pkgconfig/communication.pc \
    "$libdir"/pkgconfig/communication-log.pc \
    share/doc/communication/copyright share/man/man1/commcmd.1.gz share/man/man1/commsim.1.gz | sort
}
# Build-type suffix of the CMake package's per-configuration file, made generic.
generic_config() { sed 's/communicationTargets-[a-z]*\.cmake$/communicationTargets-CONFIG.cmake/'; }

case $step in
setup)
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }
  echo "install tree under $prefix:"
  (cd "$prefix" && find . -mindepth 1 \( -type f -o -type l \) -printf '%M %6s %P\n' | sort -k3)
  diff <(expected_tree) <(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | generic_config | sort) ||
    fail "the install tree differs from the expected one (< expected, > installed)"
  cmp "$source/LICENSE" "$prefix/share/doc/communication/copyright" || fail "copyright is not LICENSE"
  ;;

tree)
  for f in "$prefix/$libdir"/*.so "$prefix"/bin/*; do
    paths=$(run_paths "$f")
    echo "${f#"$prefix"/}: RUNPATH ${paths:-(none)}"
    case ":$paths:" in
    *"$build"* | *"$source"*) fail "$f has a run path into the build or source tree" ;;
    ?*::*) fail "$f has an empty run path entry (the current folder)" ;;
    esac
    missing=$(env -u LD_LIBRARY_PATH ldd "$f" | grep 'not found' || true)
    [ -z "$missing" ] || fail "$f does not find: $missing"
  done
  paths=$(run_paths "$prefix/$libdir/libcommunication.so")
  # shellcheck disable=SC2016 # a literal $ORIGIN
  [[ :$paths: == *':$ORIGIN:'* ]] || fail "libcommunication.so does not look beside itself for libreadfile.so"
  echo "\$ commcmd -h   (no LD_LIBRARY_PATH)"
  out=$(env -u LD_LIBRARY_PATH "$prefix/bin/commcmd" -h) || fail "the installed commcmd does not start"
  echo "${out%%$'\n'*}"
  # A major version other than 1 is refused by the version file.
  dir=$work/version
  rm -rf "$dir"
  mkdir -p "$dir/src"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(v LANGUAGES NONE)\nfind_package(communication 2.0 CONFIG REQUIRED)\n' \
    >"$dir/src/CMakeLists.txt"
  if cmake -S "$dir/src" -B "$dir/build" -DCMAKE_PREFIX_PATH="$prefix" >"$dir/configure.log" 2>&1; then
    fail "find_package(communication 2.0) accepted version 1.0.0"
  fi
  grep -q 'version: 1.0.0' "$dir/configure.log" || { cat "$dir/configure.log"; fail "no version refusal"; }
  echo "find_package(communication 2.0): refused, the package is 1.0.0"
  ;;

find_package)
  consumer=$(find_package_consumer find_package "$prefix")
  run_quiet "$(dirname "$consumer")/quiet"
  run_consumer "$prefix/bin" "$consumer"
  ;;

pkg_config)
  consumer=$(pkg_config_consumer pkg_config "$prefix")
  run_consumer "$prefix/bin" "$consumer"
  ;;

deb)
  rm -rf "$work/deb"
  # The debug output carries dpkg-shlibdeps' warnings: every library that
  # a packaged binary needs must be found, our own ones in the package.
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" -D CPACK_DEBIAN_PACKAGE_DEBUG=ON \
        >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
  if grep 'cannot find library' "$work/cpack.log"; then fail "dpkg-shlibdeps did not find every library"; fi
  deb=$(echo "$work"/deb/*.deb)
  [ -f "$deb" ] || fail "cpack made no .deb"
  echo "$(basename "$deb"):"
  dpkg-deb -c "$deb"
  diff <(expected_tree | sed 's|^|usr/|') \
       <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | generic_config | sort) ||
    fail "the package's files differ from the install tree (< expected, > packaged)"
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  liblog_pkg=$(dpkg -S "$(readlink -f "$COMM_LIBLOG")" | cut -d: -f1)
  for pkg in libc6 "$liblog_pkg"; do
    [[ ", $depends," =~ ,\ "$pkg"[\ ,] ]] || fail "Depends lacks $pkg"
  done
  [[ ! $depends =~ communication|readfile ]] || fail "Depends names the package's own libraries"
  root=$work/deb-root
  rm -rf "$root"
  dpkg -x "$deb" "$root"
  fp=$(find_package_consumer deb_find_package "$root/usr")
  pc=$(pkg_config_consumer deb_pkg_config "$root/usr")
  run_quiet "$(dirname "$fp")/quiet"
  run_consumer "$root/usr/bin" "$fp"
  run_consumer "$root/usr/bin" "$pc"
  ;;

subproject)
  # Any request for GoogleTest or Google Benchmark fails the configure.
  trap_dir=$work/no-test-frameworks
  mkdir -p "$trap_dir"
  for module in FindGTest FindGMock GoogleTest Findbenchmark; do
    echo "message(FATAL_ERROR \"the subproject asked for ${module}\")" >"$trap_dir/$module.cmake"
  done
  out=$(cmake_consumer subproject -DCOMMUNICATION_SOURCE_DIR="$source" -DCMAKE_MODULE_PATH="$trap_dir")
  sub=$out/communication
  for f in libcommunication.so platform/readfile/libreadfile.so tools/commcmd platform/commsim/commsim; do
    [ -f "$sub/$f" ] || fail "the subproject did not build $f"
  done
  for d in tests bench fuzz; do
    [ ! -e "$sub/$d" ] || fail "the subproject built $d"
  done
  echo "subproject: built the library and the tools; no tests, benchmarks or fuzzers"
  run_quiet "$out/quiet"
  run_consumer "$sub/platform/commsim/commsim" "$sub/tools/commcmd" "$out/consumer"
  ;;

cleanup)
  rm -rf "$work" "$COMM_STATE"
  ;;

*) fail "unknown step $step" ;;
esac
