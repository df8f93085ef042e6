#!/usr/bin/env bash
# The checked-in version script, which CMake and Soong link the library
# with, is the exports list: the node LIBCOMMUNICATION_1 with every listed
# name global, in the list's order, and everything else local.
# usage: check_version_script.sh EXPORTS_TXT MAP_TXT
set -euo pipefail
exports=$1 map=$2
tokens() { sed 's/#.*//' | tr -s '[:space:]' '\n' | sed '/^$/d'; }
want=$({
  printf 'LIBCOMMUNICATION_1 {\nglobal:\n'
  sed 's/#.*//' "$exports" | tokens | sed 's/$/;/'
  printf 'local:\n*;\n};\n'
} | tokens)
have=$(tokens <"$map")
if [ "$want" != "$have" ]; then
  echo "$map does not match $exports (< as the exports list makes it, > as it stands):"
  diff <(echo "$want") <(echo "$have") || true
  echo "edit the two together: a name in the list is a 'name;' line under global: in the map"
  exit 1
fi
echo "version script: the $(sed 's/#.*//' "$exports" | tokens | wc -l) names of $exports in LIBCOMMUNICATION_1"
