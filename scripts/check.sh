#!/usr/bin/env bash
# Installs what is missing, builds the application folder and checks the given report with the
# command-line checker; then names the protocols written and the verdict.
# Usage: scripts/check.sh REPORT.XML [PROTOCOL-FOLDER/]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD=${BUILD_DIR:-$root/build}
source "$root/scripts/jobs.sh"
source "$root/scripts/tool-paths.sh"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "Использование: scripts/check.sh ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]" >&2
  exit 2
fi
# A report that is not there is said at once, in the program's words, before a build of minutes.
case $1 in
  '') echo "Пустой аргумент вместо пути: имя файла отчета пустое." >&2
      echo "Использование: scripts/check.sh ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]" >&2
      exit 2 ;;
  -*) ;;
  *) if [ ! -e "$1" ]; then
       echo "Файл отчета не найден: $1" >&2
       echo "Использование: scripts/check.sh ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]" >&2
       exit 2
     fi
     # So is a protocol folder that is none.
     if [ $# -eq 2 ] && [ -n "$2" ] && [ ! -d "$2" ]; then
       case $2 in /*) out=$2 ;; *) out=$PWD/$2 ;; esac
       if [ -e "$2" ] || [ -L "$2" ]; then echo "Это не папка, а протоколы записываются в папку: $out" >&2
       else echo "Папка для протоколов не найдена: $out" >&2; fi
       echo "Использование: scripts/check.sh ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]" >&2
       exit 2
     fi ;;
esac
tool_paths "$root" "$BUILD" "BUILD_DIR=~/rovlak-build bash scripts/check.sh ОТЧЕТ.XML" || exit 2
log="$BUILD/check-build.log"
echo "Сборка программы (журнал: $log)..."
# The build's own step counter ("[N/M]" of Ninja) on the terminal as each step ends, the whole output
# in the log: on a terminal one line that counts on, elsewhere a line at each tenth.
steps() {
  local terminal=0 line tenth said=0 shown=0
  [ -t 1 ] && terminal=1
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [[ $line =~ ^\[([0-9]+)/([1-9][0-9]*)\]\  ]] || continue
    tenth=$((BASH_REMATCH[1] * 10 / BASH_REMATCH[2]))
    if [ "$terminal" = 1 ]; then printf '\rСборка: шаг %s из %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    elif [ "$tenth" -gt "$said" ]; then printf 'Сборка: шаг %s из %s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"; fi
    said=$tenth shown=1
  done
  if [ "$terminal" = 1 ] && [ "$shown" = 1 ]; then echo; fi
}
# Whether the build folder holds this command's configuration of this tree, made whole. The build
# configures again by itself where a file of the build's own changed, so then it is only built: a
# second run costs the package look-up and Ninja's look at what changed, not a configuration of
# seconds. A run that installed a package (it said so) configures, so that CMake finds it.
configured() {
  local cache=$BUILD/CMakeCache.txt src build line
  local -A value=()
  [ -f "$BUILD/build.ninja" ] && [ -f "$cache" ] && [ ! -s "$log" ] || return 1
  src=$(cd "$tool_src" && pwd) && build=$(cd "$tool_build" && pwd) || return 1
  while IFS= read -r line; do
    [[ $line =~ ^([A-Za-z0-9_]+):[A-Z]+=(.*)$ ]] && value[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  done <"$cache"
  [ "${value[CMAKE_HOME_DIRECTORY]:-}" = "$src" ] && [ "${value[CMAKE_CACHEFILE_DIR]:-}" = "$build" ] &&
    [ "${value[CMAKE_GENERATOR]:-}" = Ninja ] && [ "${value[CMAKE_BUILD_TYPE]:-}" = Release ] &&
    [ "${value[ROVLAK_TESTS]:-}" = OFF ] && [ "${value[ROVLAK_BENCHMARKS]:-}" = OFF ]
}
if ! { { bash "$root/scripts/install-deps.sh" &&
         { configured ||
           cmake -S "$tool_src" -B "$tool_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROVLAK_TESTS=OFF -DROVLAK_BENCHMARKS=OFF; }; } >"$log" 2>&1 &&
       cmake --build "$tool_build" -j"$jobs" 2>&1 | steps; }; then
  tail -n 40 "$log" >&2
  echo "Установка или сборка не удалась; весь журнал: $log" >&2
  exit 2
fi
exec bash "$root/scripts/run-check.sh" "$BUILD/app/Check" "$@"
