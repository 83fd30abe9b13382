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
# The symbolizer that clang's runtime starts is handed a program's path between double quotes and
# waits for ever on a path that holds one (a clone in such a folder): addr2line takes the path as an
# argument. The programs lie in this tree.
case $(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P) in
  *\"*)
    if _addr2line=$(command -v addr2line); then
      ASAN_OPTIONS+=:external_symbolizer_path=$_addr2line
      LSAN_OPTIONS+=:external_symbolizer_path=$_addr2line
      UBSAN_OPTIONS+=:external_symbolizer_path=$_addr2line
    fi
    unset _addr2line
    ;;
esac
