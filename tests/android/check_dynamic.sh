#!/usr/bin/env bash
# An Android library's dynamic section: its SONAME, and NEEDED holding
# exactly the given libraries, in any order.
# usage: check_dynamic.sh LIBRARY SONAME [NEEDED...]
set -euo pipefail
lib=$1 soname=$2
shift 2
dynamic=$(readelf -d -W "$lib")
have_soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | sort)
want=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
status=0
if [ "$have_soname" != "$soname" ]; then
  echo "$(basename "$lib"): SONAME '${have_soname}', not '$soname'"
  status=1
fi
if [ "$needed" != "$want" ]; then
  echo "$(basename "$lib"): NEEDED differs (< wanted only, > NEEDED only):"
  diff <(echo "$want") <(echo "$needed") || true
  status=1
fi
[ $status -eq 0 ] && echo "$(basename "$lib"): SONAME $soname, NEEDED" $needed
exit $status
