#!/usr/bin/env bash
# demo.sh: commsim plays the AT and DCI servers and commcmd runs sample commands against it.
#   bash tools/demo.sh    (as root, or as a normal user where user namespaces are allowed)
# Installs what is missing, builds build/release (reused when it is there),
# then, inside a private mount namespace, puts empty tmpfs directories at
# /dev/socket and /dev/communication, starts commsim with
# platform/commsim/sample-replies.txt and runs commcmd a few times. Nothing
# is created or changed in the host's /dev.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release

if [ "${COMM_DEMO_INSIDE:-}" != 1 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    bash cmake/install-deps.sh
  elif ! missing=$(bash cmake/install-deps.sh 2>&1); then
    # install-deps only looks as a normal user; it names what is missing.
    echo "$missing" >&2
    echo "demo: going on without them; the build says if it needs one" >&2
  fi
  echo "=== building $build"
  mkdir -p build
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
  cmake --build "$build" -j "$(nproc)" | tail -n 3
  # simshell gives the rest of this script empty /dev/socket and
  # /dev/communication in a private mount namespace (the helper the tests
  # use; as root or, where the kernel allows user namespaces, as a normal
  # user) with commsim serving the sample table there.
  COMM_BUILD_DIR="$PWD/$build" COMM_DEMO_INSIDE=1 tools/simshell -- bash "$0" "$@"
  exit
fi

# --- from here on: inside the private /dev, commsim running
table=platform/commsim/sample-replies.txt
simlog=$COMMSIM_LOG
echo "=== commsim is running with $table"
sed -n 's/^commsim: //p' "$simlog"

# Runs commcmd with the given arguments and shows its output, its stderr and
# its exit status. On Linux the library's log goes to stderr (the Android
# logger's host default) rather than to logcat; commcmd keeps it quiet
# unless -v is given, so the first run shows it once.
# shell_words ARG...: the arguments as a user would type them, each quoted
# with single quotes unless it is plain.
shell_words() {
  local out=() w
  for w in "$@"; do
    if [[ -n $w && $w =~ ^[A-Za-z0-9_+=,./:@%-]+$ ]]; then
      out+=("$w")
    else
      out+=("'${w//\'/\'\\\'\'}'")
    fi
  done
  echo "${out[*]}"
}

run() {
  echo
  echo "\$ commcmd $(shell_words "$@")"
  local rc=0
  "$build/tools/commcmd" "$@" || rc=$?
  echo "[exit status $rc]"
}

echo
echo "--- inline data, with the library's log (-v)"
run -v modem ATI
echo
echo "--- data through a file under /dev/communication, which the client reads and deletes"
run modem AT+CLAC
echo "files left in /dev/communication: $(ls -A /dev/communication | wc -l)"
echo
echo "--- the DCI target \"diag\" goes to the DCI server"
run diag version
run diag "log dump"
echo
echo "--- failing commands"
run modem AT+BROKEN
run diag reset
run modem AT+NOSUCH
echo
echo "--- too small a buffer: the failure says which size would do; a buffer size that is refused"
run -s 8 modem ATI
run -s 8 modem AT+CLAC
run -s 0 modem ATI

echo
echo "=== what commsim received"
sed -n 's/^commsim: //p' "$simlog" | tail -n +2
kill "$COMMSIM_PID"
while kill -0 "$COMMSIM_PID" 2>/dev/null; do sleep 0.05; done
sed -n 's/^commsim: //p' "$simlog" | tail -n 1
echo
echo "--- with commsim stopped, nothing answers"
run modem ATI
