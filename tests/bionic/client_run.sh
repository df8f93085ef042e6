#!/usr/bin/env bash
# client_run.sh IN_PRIVATE_DEV COMMSIM TABLE CHECK...
# Runs the client checks (CHECK..., the program and, for a cross build,
# its emulator first) inside a private /dev made by IN_PRIVATE_DEV, with
# COMMSIM serving TABLE: once with its data files in /dev/communication,
# once with them in a folder outside it. Exit 77 where no private /dev can
# be made.
set -euo pipefail
if [ "${COMM_CLIENT_INSIDE:-}" != 1 ]; then
  COMM_CLIENT_INSIDE=1 exec "$1" bash "$0" "$@"
fi
commsim=$2
table=$3
shift 3
log=$(mktemp)
outside=$(mktemp -d)
pid=
stop() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
  fi
}
trap 'stop; rm -rf "$log" "$outside"' EXIT

# serve ARG...: commsim with the table, until both sockets are there.
serve() {
  "$commsim" "$@" "$table" 2>>"$log" &
  pid=$!
  for _ in $(seq 100); do
    [ -S /dev/socket/AT_COMMUNICATION_SERVER ] && [ -S /dev/socket/DCI_COMMUNICATION_SERVER ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "commsim did not start:"
  cat "$log"
  exit 1
}

rc=0
serve
"$@" served || rc=1
stop
serve -d "$outside"
"$@" refused "$outside" || rc=1
stop
# The client left the refused file where it was: commsim found it unread.
if ! grep -q "data file $outside/.* not consumed; removed" "$log"; then
  echo "FAIL: the refused data file was not left in place"
  rc=1
fi
[ $rc -eq 0 ] || { echo "--- commsim's log"; cat "$log"; }
exit $rc
