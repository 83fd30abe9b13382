#!/usr/bin/env bash
# check_private_symbols.sh LIBRARY PROGRAM WINDOW
# The names of version ROVLAK_PRIVATE that LIBRARY (libRovlak.so) exports must be exactly those that
# PROGRAM (Check) and WINDOW (libCheckWindow.so) import of it, and RovlakProgramLibrary, which the
# program looks up by name: none of the standard library's, none of a test's.
set -euo pipefail
library=$1 program=$2 window=$3

exported=$(nm -D --defined-only "$library" | awk '$2 != "A" && $3 ~ /@@ROVLAK_PRIVATE$/ { sub(/@@ROVLAK_PRIVATE$/, "", $3); print $3 }' | sort -u)
imported=$( { echo RovlakProgramLibrary
              nm -D --undefined-only "$program" "$window" | awk '$NF ~ /@ROVLAK_PRIVATE$/ { sub(/@ROVLAK_PRIVATE$/, "", $NF); print $NF }'
            } | sort -u)

status=0
if [ "$exported" != "$imported" ]; then
  echo "ROVLAK_PRIVATE of $library (check/api/Rovlak.map) differs from what the program and its window import:" >&2
  diff <(echo "$imported") <(echo "$exported") | sed -n 's/^< /  imported, not exported: /p; s/^> /  exported, not imported: /p' >&2
  status=1
fi
if bad=$(echo "$exported" | c++filt | grep -E '^(std::|__gnu_cxx::|typeinfo( name)? for std::|vtable for std::)|ForTesting'); then
  echo "ROVLAK_PRIVATE of $library holds names of the standard library or of the tests:" >&2
  echo "$bad" | sed 's/^/  /' >&2
  status=1
fi
# A layer whose state is the process's, linked into the window as a copy of its own, would keep a
# second state (a second registry of unkept files, a second parser set-up) beside the library's.
if copies=$(nm -C --defined-only "$window" | awk '$2 == "T"' |
            grep -E "^[0-9a-f]+ T rovlak::((xml|ini)::|os::(NewFile|MeantName|CreateHeldFile|RemoveAbandoned))"); then
  echo "$window holds a copy of a layer that is libRovlak.so's alone (export it in ROVLAK_PRIVATE):" >&2
  echo "$copies" | sed 's/^/  /' >&2
  status=1
fi
exit $status
