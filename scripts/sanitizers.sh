# Sourced by the scripts that run sanitized programs: the sanitizers' options, unless the caller set
# its own.
#   source scripts/sanitizers.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
# The leak checker of GCC 12 crashes when it scans the thread-local storage of a library the embedded
# database engine has unloaded; thread-local storage is therefore not scanned, and the engine's
# allocations for the life of the process are suppressed (tests/lsan.supp, which the build compiles
# into every sanitized program: no path of the tree's stands in these options).
export LSAN_OPTIONS=${LSAN_OPTIONS:-use_tls=0:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
