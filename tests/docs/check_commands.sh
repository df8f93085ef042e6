#!/usr/bin/env bash
# Checks the commands that the documentation shows against docs/commands.txt
# and runs the quick ones, so that every command keeps working as written.
#   check_commands.sh SOURCE_DIR BUILD_DIR
# Pages: README.md, docs/*.md, bench/README.md. A command is a line of a
# ```sh block, with lines ending in "\" joined to the next by one blank.
# Every command shown must be listed, and every listed command shown. Run
# from SOURCE_DIR, with "build/release" in a command standing for BUILD_DIR:
#   run   COMMAND   must exit 0 within 120 s
#   ns    COMMAND   the same where a private /dev can be had (as root, or as
#                   a normal user where user namespaces are allowed: what
#                   BUILD_DIR's testkit/in_private_dev finds); skipped
#                   otherwise, with the reason
#   show  COMMAND   not run (too long, or it changes the machine)
# For every command, the repository paths it names must exist, and so must
# the files it names in BUILD_DIR; a program of another build
# (build/NAME/DIR/PROGRAM, DIR a source folder) must be a target of
# DIR/CMakeLists.txt.
set -uo pipefail
src=$(cd "$1" && pwd) bin=$(cd "$2" && pwd)
cd "$src" || exit 1
list=docs/commands.txt
pages=(README.md docs/*.md bench/README.md)
failures=0 ran=0 skipped=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# shown_commands: every command of the pages' sh blocks, one a line.
shown_commands() {
  awk '
    /^```sh$/ { inblock = 1; cmd = ""; next }
    /^```/    { inblock = 0; next }
    inblock {
      line = $0
      if (cmd != "") sub(/^[ \t]+/, "", line)
      if (line ~ /\\$/) { sub(/[ \t]*\\$/, "", line); cmd = cmd line " "; next }
      cmd = cmd line
      if (cmd != "") print cmd
      cmd = ""
    }' "${pages[@]}"
}

declare -A listed=()
tags=() cmds=()
while IFS= read -r line; do
  [[ -z ${line//[[:space:]]/} || $line == \#* ]] && continue
  read -r tag cmd <<<"$line"
  case $tag in
  run | ns | show) ;;
  *) fail "$list: unknown tag '$tag': $line"; continue ;;
  esac
  tags+=("$tag") cmds+=("$cmd")
  listed[$cmd]=1
done <"$list"

declare -A shown=()
while IFS= read -r cmd; do
  shown[$cmd]=1
  [ -n "${listed[$cmd]:-}" ] || fail "shown in the docs, not in $list: $cmd"
done < <(shown_commands)
for cmd in "${cmds[@]}"; do
  [ -n "${shown[$cmd]:-}" ] || fail "in $list, shown nowhere: $cmd"
done

# check_paths COMMAND: the paths a command names exist (see above).
check_paths() {
  local word w rest cfg dir name
  read -ra words <<<"$1"
  for word in "${words[@]}"; do
    w=${word//[\'\"()]/}
    w=${w##*=}
    [[ $w == */* && $w != *'<'* && $w != *'$'* && $w != /* ]] || continue
    if [[ $w == build/release/* ]]; then
      [ -e "$bin/${w#build/release/}" ] || fail "no ${w#build/release/} in $bin: $1"
    elif [[ $w == build/*/*/* ]]; then
      rest=${w#build/*/} cfg=${w#build/} cfg=${cfg%%/*}
      dir=${rest%/*} name=${rest##*/}
      [ -f "$dir/CMakeLists.txt" ] || continue  # a folder the build makes: corpus, output
      grep -qw -- "$name" "$dir/CMakeLists.txt" || fail "build/$cfg/$rest: $dir/CMakeLists.txt makes no $name: $1"
    elif [[ $w != build/* && -d ${w%%/*} ]]; then
      [ -e "$w" ] || fail "no $w: $1"
    fi
  done
}

# no_private_dev: why no private /dev can be had here; nothing when one can.
no_private_dev() {
  local rc=0 why
  why=$("$bin/testkit/in_private_dev" true 2>&1) || rc=$?
  case $rc in
  0) ;;
  77) echo "${why#in_private_dev: }" ;;
  *) echo "in_private_dev true exited $rc: $why" ;;
  esac
}

out=$(mktemp)
trap 'rm -f "$out"' EXIT
no_dev=unknown
for i in "${!cmds[@]}"; do
  tag=${tags[$i]} cmd=${cmds[$i]}
  check_paths "$cmd"
  [ "$tag" = show ] && continue
  if [ "$tag" = ns ]; then
    [ "$no_dev" != unknown ] || no_dev=$(no_private_dev)
    if [ -n "$no_dev" ]; then
      echo "skipped (needs a private /dev: $no_dev): $cmd"
      skipped=$((skipped + 1))
      continue
    fi
  fi
  run=${cmd//build\/release/$bin}
  ran=$((ran + 1))
  if timeout 120 bash -c "$run" </dev/null >"$out" 2>&1; then
    echo "ok: $cmd"
  else
    fail "exit status $?: $cmd"
    tail -n 20 "$out"
  fi
done

echo "${#cmds[@]} commands listed: $ran run, $skipped skipped, $failures failure(s)"
[ "$failures" -eq 0 ]
