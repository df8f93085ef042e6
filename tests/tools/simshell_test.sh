#!/usr/bin/env bash
# simshell against a build: commcmd reaches commsim on the fixed paths, the
# exit status is the command's, and bad usage is refused.
# usage: simshell_test.sh BUILD_DIR
# Exit status 77: skipped, no private /dev to be had here (no user
# namespaces for a normal user), which simshell itself reports as 1.
set -euo pipefail
export COMM_BUILD_DIR=$1
simshell=$(dirname "$0")/../../tools/simshell
fail() { echo "simshell_test: $*" >&2; exit 1; }

rc=0
why=$("$COMM_BUILD_DIR/testkit/in_private_dev" true 2>&1) || rc=$?
if [ "$rc" -eq 77 ]; then
  echo "simshell_test: skipped: ${why#in_private_dev: }"
  exit 77
fi
[ "$rc" -eq 0 ] || fail "in_private_dev true exited $rc: $why"

out=$("$simshell" -- commcmd modem ATI)
[ "$out" = "Simulated modem, revision 1.0" ] || fail "commcmd modem ATI gave '$out'"
rc=0
err=$("$simshell" -- commcmd -s 4 diag 'log dump' 2>&1 >/dev/null) || rc=$?
[ "$rc" -eq 1 ] || fail "a too-small buffer exited $rc, not 1"
[[ $err == *"a buffer of 33 is needed (-s 33)"* ]] || fail "no needed size in: $err"
rc=0
"$simshell" -- sh -c 'exit 7' || rc=$?
[ "$rc" -eq 7 ] || fail "the command's exit status 7 came back as $rc"
rc=0
"$simshell" -- sh -c 'kill "$COMMSIM_PID"; exit 5' || rc=$?
[ "$rc" -eq 5 ] || fail "a command that stops commsim exited 5, which came back as $rc"
rc=0
"$simshell" -x 2>/dev/null || rc=$?
[ "$rc" -eq 2 ] || fail "bad usage exited $rc, not 2"
echo "simshell_test: all passed"
