#!/usr/bin/env bash
# Runs a command as a user's shell would, with Python free to write its
# bytecode, and fails when the run made anything in the source tree.
#   writes_nothing.sh SOURCE_DIR COMMAND [ARG...]
# The build folders (build/, build-*/), .git and editors' *.swp files are
# the tree's own to change; anything else that is new after the run (a
# __pycache__ folder, a file, a link) fails it, named. The exit status is COMMAND's when it
# fails, else 1 for what it made, else 0.
set -uo pipefail
src=$(cd "$1" && pwd)
shift
listing() {
  find "$src" -mindepth 1 \( -path "$src/build" -o -path "$src/build-*" -o -path "$src/.git" -o -name '*.swp' \) -prune -o \
    -printf '%P\n' | LC_ALL=C sort
}
before=$(listing)
rc=0
env -u PYTHONDONTWRITEBYTECODE -u PYTHONPYCACHEPREFIX "$@" || rc=$?
[ "$rc" -eq 0 ] || exit "$rc"
made=$(LC_ALL=C comm -13 <(echo "$before") <(listing))
if [ -n "$made" ]; then
  echo "writes_nothing: the run made these in $src:"
  echo "$made" | sed 's/^/  /'
  exit 1
fi
