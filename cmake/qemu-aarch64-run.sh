#!/bin/sh
# Runs an AArch64 program under qemu-user, for ctest and the tests' child
# programs (CMAKE_CROSSCOMPILING_EMULATOR of cmake/aarch64-linux-gnu.cmake).
#   qemu-aarch64-run.sh PROGRAM [ARG...]
# qemu starts threads of its own before the program's first instruction, and
# a process with threads cannot enter a user namespace, so a test that makes
# its private /dev would skip as a normal user. So for a normal user qemu
# runs inside a user and mount namespace made here (unshare -Urm), in which
# the program is root and its own namespace code enters a mount namespace
# alone, which threads do not prevent. As root, or where the kernel refuses
# user namespaces, qemu runs as it is. In the second case the tests skip;
# their own unshare fails for qemu's threads before the kernel looks at
# anything else, so the refusal found here goes to them as the reason
# (COMM_USERNS_REFUSED: the error, as "No space left on device").
if [ "$(id -u)" -ne 0 ]; then
  if why=$(unshare -Urm true 2>&1); then
    exec unshare -Urm qemu-aarch64 -L / "$@"
  fi
  COMM_USERNS_REFUSED=${why##*: }
  export COMM_USERNS_REFUSED
fi
exec qemu-aarch64 -L / "$@"
