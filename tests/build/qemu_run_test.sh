#!/usr/bin/env bash
# cmake/qemu-aarch64-run.sh for a normal user, with stand-ins for id,
# unshare and qemu-aarch64: where the host refuses user namespaces, the
# program runs under qemu as it is and gets the refusal as
# COMM_USERNS_REFUSED (the tests' reason to skip); where it allows them,
# under unshare -Urm, with no refusal to report.
#   qemu_run_test.sh SOURCE_DIR
set -uo pipefail
run=$1/cmake/qemu-aarch64-run.sh
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
failures=0
fail() { echo "qemu_run_test: $*"; failures=$((failures + 1)); }

cat >"$fake/id" <<'SH'
#!/bin/sh
echo 1001
SH
cat >"$fake/qemu-aarch64" <<'SH'
#!/bin/sh
echo "qemu $* refused=${COMM_USERNS_REFUSED-unset} ns=${IN_NS:-no}"
SH
# unshare refuses when UNSHARE_REFUSES is set, as util-linux says it.
cat >"$fake/unshare" <<'SH'
#!/bin/sh
if [ -n "${UNSHARE_REFUSES:-}" ]; then
  echo "unshare: unshare failed: $UNSHARE_REFUSES" >&2
  exit 1
fi
[ "$1" = -Urm ] || { echo "unshare: unexpected $1" >&2; exit 2; }
shift
IN_NS=yes exec "$@"
SH
chmod +x "$fake"/*

out=$(env -u COMM_USERNS_REFUSED PATH="$fake:$PATH" UNSHARE_REFUSES="No space left on device" sh "$run" prog a 2>&1)
[ "$out" = "qemu -L / prog a refused=No space left on device ns=no" ] || fail "refused: $out"
out=$(env -u COMM_USERNS_REFUSED PATH="$fake:$PATH" sh "$run" prog a 2>&1)
[ "$out" = "qemu -L / prog a refused=unset ns=yes" ] || fail "allowed: $out"

[ "$failures" -eq 0 ] && echo "qemu_run_test: all passed"
[ "$failures" -eq 0 ]
