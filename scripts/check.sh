#!/usr/bin/env bash
# Installs what is missing, builds the application folder and checks the given report with the
# command-line checker; then names the protocols written and the verdict.
# Usage: scripts/check.sh REPORT.XML [PROTOCOL-FOLDER/]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/jobs.sh"
source "$root/scripts/tool-paths.sh"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "Использование: scripts/check.sh ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]" >&2
  exit 2
fi
BUILD=${BUILD_DIR:-$(default_build "$root" build)} || exit 2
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
     # A folder of reports: the loop that checks each of them, with the program once it is built.
     if [ -d "$1" ]; then
       echo "Это папка, а команда проверяет один отчет: $1" >&2
       echo "Отчеты папки проверяет программа, каждый своим запуском (после сборки программы этой командой):" >&2
       printf 'for report in %q/*.XML; do %q "$report" || echo "Код $?: $report"; done\n' "${1%/}" "$BUILD/app/Check" >&2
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
# Ctrl-C during the build ends the counting line and says so.
interrupted() {
  [ ! -t 1 ] || echo
  echo "Сборка прервана (Ctrl-C); следующий запуск продолжит ее." >&2
  exit 130
}
trap interrupted INT
if ! { { bash "$root/scripts/install-deps.sh" &&
         { configured ||
           cmake -S "$tool_src" -B "$tool_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROVLAK_TESTS=OFF -DROVLAK_BENCHMARKS=OFF; }; } >"$log" 2>&1 &&
       cmake --build "$tool_build" -j"$jobs" 2>&1 | build_steps "$log"; }; then
  tail -n 40 "$log" >&2
  echo "Установка или сборка не удалась; весь журнал: $log" >&2
  exit 2
fi
build_unlock
trap - INT
# A large report takes a while (a minute for some hundreds of megabytes): said before it begins.
report=$1
[ "$report" != -- ] || report=${2:-}
case $report in -h | --help) ;; *) echo "Проверка отчета: $report" ;; esac
exec bash "$root/scripts/run-check.sh" "$BUILD/app/Check" "$@"
