# Sourced by the scripts that run sanitized programs: the sanitizers' options, unless the caller set
# its own. TREE is the source tree (its tests/lsan.supp).
#   source scripts/sanitizers.sh TREE
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
# The leak checker of GCC 12 crashes when it scans the thread-local storage of a library the embedded
# database engine has unloaded; thread-local storage is therefore not scanned, and the engine's
# allocations for the life of the process are suppressed (tests/lsan.supp). The suppressions' path
# is quoted: a blank or a colon in it would end the option.
export LSAN_OPTIONS=${LSAN_OPTIONS:-use_tls=0:suppressions=\"$1/tests/lsan.supp\":print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
