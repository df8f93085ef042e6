#!/usr/bin/env bash
# Checks that the documentation's pages render as their sources read.
#   check_pages.sh SOURCE_DIR [PAGE...]
# Pages (relative to SOURCE_DIR): by default README.md, docs/*.md and
# bench/README.md.
# - Tables, as GitHub renders them: a table is a header line, a delimiter
#   line (|---|---|) with as many cells, and every line after them up to a
#   blank line or the start of another block. Every line of a table must
#   begin with "|" (a line without one is taken into the table as a row),
#   every line that begins with "|" must be in a table (else it shows as
#   text), and no row may have more cells than the header (the rest is
#   dropped). A "|" splits cells inside `code` too, unless written "\|".
# - Files shown: a fenced block opened as ```LANG PATH shows the
#   repository's file PATH whole, as it is.
# Every fault is one line, FILE:LINE: what; the exit status is 1 if any.
set -uo pipefail
src=$(cd "$1" && pwd)
shift
cd "$src" || exit 1
if [ $# -gt 0 ]; then pages=("$@"); else pages=(README.md docs/*.md bench/README.md); fi
failures=0

# Tables: awk prints one line per fault.
table_faults() {
  awk '
    function cells(line,   n) {
      gsub(/\\\|/, "", line)          # an escaped pipe splits nothing
      sub(/^[ \t]*\|/, "", line)
      sub(/\|[ \t]*$/, "", line)
      n = gsub(/\|/, "", line)
      return n + 1
    }
    function is_delimiter(line) {
      return line ~ /\|/ && line ~ /^[ \t]*\|?[ \t]*:?-+:?[ \t]*(\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/
    }
    function starts_block(line) {
      return line ~ /^[ \t]*$/ || line ~ /^ {0,3}(#|>|```|~~~|[-*+][ \t]|[0-9]+[.)][ \t])/
    }
    function fault(n, what) { printf "%s:%d: %s\n", FILENAME, n, what }
    function flush_pending() {
      if (pending != "") fault(pending_line, "a table row outside any table: it shows as text")
      pending = ""
    }
    FNR == 1 { flush_pending(); fence = ""; intable = 0 }
    fence != "" { if (substr($0, 1, 3) == fence) fence = ""; next }
    /^(```|~~~)/ { flush_pending(); intable = 0; fence = substr($0, 1, 3); next }
    intable {
      if (starts_block($0)) { intable = 0 }
      else {
        if ($0 !~ /^[ \t]*\|/)
          fault(FNR, "this line joins the table above as a row: end the table with a blank line")
        else if (cells($0) > width)
          fault(FNR, "a row of " cells($0) " cells in a table of " width ": the rest is dropped")
        next
      }
    }
    is_delimiter($0) && pending != "" {
      width = cells(pending)
      if (cells($0) != width) {
        fault(pending_line, "header of " width " cells over a delimiter of " cells($0) ": no table, it shows as text")
        pending = ""
        next
      }
      pending = ""
      intable = 1
      next
    }
    {
      flush_pending()
      if ($0 ~ /^[ \t]*\|/) { pending = $0; pending_line = FNR }
    }
    END { flush_pending() }
  ' "$@"
}

# shown_file_fault BLOCK PATH: why the block (a file) is not PATH as it is;
# nothing when it is.
shown_file_fault() {
  [ -f "$2" ] || { echo "no such file in the repository"; return; }
  cmp -s "$1" "$2" || echo "not the file as it is (diff <file >page):
$(diff "$2" "$1" | head -n 20)"
}

check_shown_files() {
  local page=$1 n=0 line path="" start=0 block why
  block=$(mktemp)
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    if [ -n "$path" ]; then
      if [[ $line == '```'* ]]; then
        why=$(shown_file_fault "$block" "$path")
        [ -z "$why" ] || { echo "FAIL: $page:$start: $path: $why"; failures=$((failures + 1)); }
        path=""
      else
        printf '%s\n' "$line" >>"$block"
      fi
    elif [[ $line =~ ^\`\`\`[A-Za-z0-9_-]*\ +([^ ]+/[^ ]+)\ *$ ]]; then
      path=${BASH_REMATCH[1]} start=$n
      : >"$block"
    fi
  done <"$page"
  rm -f "$block"
}

while IFS= read -r f; do
  echo "FAIL: $f"
  failures=$((failures + 1))
done < <(table_faults "${pages[@]}")
for page in "${pages[@]}"; do
  check_shown_files "$page"
done

echo "${#pages[@]} pages: $failures fault(s)"
[ "$failures" -eq 0 ]
