#!/usr/bin/env bash
# check_private_symbols.sh LIBRARY PROGRAM WINDOW OS_LAYER
# The names of version ROVLAK_PRIVATE that LIBRARY (libRovlak.so) exports must be exactly those that
# PROGRAM (Check) and WINDOW (libCheckWindow.so) import of it, and RovlakProgramLibrary, which the
# program looks up by name: none of the standard library's, none of a test's. The window holds no
# code of its own of a layer whose state is the process's: of the XML and settings layers, and none
# of the functions of OS_LAYER (the archive of platform/os: the starts of a process and their socket,
# the files of calls, the program's folder, the memory notes). Every guard runs and says what it
# found; the status is 1 when any of them failed.
set -uo pipefail
library=$1 program=$2 window=$3 os_layer=$4
status=0

# What a tool could not read fails the check: a guard that sees nothing proves nothing.
exported=$(nm -D --defined-only "$library" | awk '$2 != "A" && $3 ~ /@@ROVLAK_PRIVATE$/ { sub(/@@ROVLAK_PRIVATE$/, "", $3); print $3 }' | sort -u) ||
  { echo "cannot read the dynamic symbols of $library" >&2; status=1; }
imported=$( { echo RovlakProgramLibrary
              nm -D --undefined-only "$program" "$window" | awk '$NF ~ /@ROVLAK_PRIVATE$/ { sub(/@ROVLAK_PRIVATE$/, "", $NF); print $NF }'
            } | sort -u) ||
  { echo "cannot read the dynamic symbols of $program or $window" >&2; status=1; }

if [ "$exported" != "$imported" ]; then
  echo "ROVLAK_PRIVATE of $library (check/api/Rovlak.map) differs from what the program and its window import:" >&2
  comm -23 <(echo "$imported") <(echo "$exported") | sed 's/^/  imported, not exported: /' >&2
  comm -13 <(echo "$imported") <(echo "$exported") | sed 's/^/  exported, not imported: /' >&2
  status=1
fi

if bad=$(echo "$exported" | c++filt | grep -E '^(std::|__gnu_cxx::|typeinfo( name)? for std::|vtable for std::)|ForTesting'); then
  echo "ROVLAK_PRIVATE of $library holds names of the standard library or of the tests:" >&2
  echo "$bad" | sed 's/^/  /' >&2
  status=1
fi

# A layer whose state is the process's, linked into the window as a copy of its own, would keep a
# second state beside the library's (a second registry of unkept files or of the library's own
# descriptors, a second parser set-up, a second folder of the program, memory notes nobody reads) or
# a second way of starting a process. Its copy is found among all the window's symbols, its hidden
# and local ones too: a definition of a name the library exports to it, of a function the os layer
# defines (named by its archive, so that a function added there is known at once), or an exported
# one of the XML and settings layers. (Inline code of their headers is the window's own.)
os_functions=$(nm --defined-only "$os_layer" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort -u)
if [ -z "$os_functions" ]; then
  echo "cannot read the functions of the os layer $os_layer" >&2
  status=1
fi
if ! own=$(nm --defined-only "$window" 2>&1) || ! grep -qE '^[0-9a-f]+ [a-z] ' <<<"$own"; then
  echo "$window has no symbol table of its own (stripped?): its copies cannot be seen" >&2
  status=1
else
  copies=$( { awk 'NR == FNR { private[$0] = 1; next } NF == 3 && ($3 in private) { print }' <(echo "$exported") - <<<"$own" | c++filt
              awk 'NR == FNR { layer[$0] = 1; next } NF == 3 && ($3 in layer) { print }' <(echo "$os_functions") - <<<"$own" | c++filt
              c++filt <<<"$own" | grep -E '^[0-9a-f]+ [A-Z] rovlak::(xml|ini)::'
            } | sort -u)
  if [ -n "$copies" ]; then
    echo "$window holds a copy of a layer that is libRovlak.so's alone (export it in ROVLAK_PRIVATE):" >&2
    echo "$copies" | sed 's/^/  /' >&2
    status=1
  fi
fi
exit $status
