# Sourced by the build scripts: the paths under which CMake, the compiler and Ninja are given the
# tree and a build folder.
#   source scripts/tool-paths.sh; tool_paths TREE BUILD HINT   # sets tool_src and tool_build
# Each tool takes only some characters in a path: CMake's compiler probe breaks on a double quote
# (and the library folder stays unknown), gcc splits a -Wl, option at commas and CMake's run paths
# at colons, Ninja 1.11 ends a path of a compiler's dependency file at an apostrophe or an ampersand
# (so every object is stale on every run), and CMake's file globs read [ ] * ? in the folder they
# list as a pattern (a tree in "Вектор [архив]" lists no folder, so none below the top is built).
# Where a path holds any character beyond those that every one of them takes, the tools get it
# through a symbolic link whose path holds none: the files stay where they are, and a link of the
# same tree keeps its name from run to run, so a second build finds everything built.

# Whether every tool of the build takes the path as it stands: letters, digits, blanks, parentheses,
# braces and - . _ + ~ @ % = /; a byte beyond ASCII (a Cyrillic letter) too.
tools_take() {
  local LC_ALL=C
  local re=$'^[A-Za-z0-9 /._+~@%=(){}\x80-\xff-]*$'
  [[ $1 =~ $re ]]
}

# The first character of the path that some tool does not take, as it would be shown.
untaken_char() {
  local path=$1 i
  for ((i = 0; i < ${#path}; i++)); do
    if ! tools_take "${path:i:1}"; then
      case ${path:i:1} in
        $'\n') echo 'перевод строки' ;;
        $'\t') echo 'табуляция' ;;
        *) printf '«%s»\n' "${path:i:1}" ;;
      esac
      return
    fi
  done
}

# Why DIR may be changed by someone beside the user, empty where it may not. STRICT=1 (the home and
# what lies below it, and the folders made here): a folder of the user's own that no group or other
# user may write, and no link. Above the home: a folder of root's or the user's that no one else may
# write unless it is root's and sticky (/tmp, where no one renames what is not his); a link there is
# root's layout where root owns it. A writer that an ACL adds widens the group's bits too.
folder_refusal() {
  local dir=$1 strict=$2 owner mode
  if [ -L "$dir" ] && { [ "$strict" = 1 ] || [ "$(stat -c %u "$dir")" != 0 ]; }; then
    echo "«$dir» — символическая ссылка: задайте XDG_CACHE_HOME папкой, в пути к которой от домашней папки нет ссылок"
    return
  fi
  [ -d "$dir" ] || { echo "«$dir» — не папка"; return; }
  owner=$(stat -L -c %u "$dir") mode=$(stat -L -c %A "$dir")
  if [ "$owner" != "$(id -u)" ] && { [ "$strict" = 1 ] || [ "$owner" != 0 ]; }; then
    echo "папка «$dir» принадлежит пользователю $(stat -L -c %U "$dir"): задайте XDG_CACHE_HOME папкой, которая принадлежит вам"
    return
  fi
  case $mode in
    ?????w????|????????w?)
      if [ "$strict" = 0 ] && [ "$owner" = 0 ] && [ "${mode:9:1}" = t ]; then return; fi
      echo "в папку «$dir» могут писать и другие пользователи ($mode): выполните chmod go-w '$dir'" ;;
  esac
}

# folder_chain_refusal DIR MADE: the first refusal of a folder from "/" down to DIR, whose last MADE
# folders are made here.
folder_chain_refusal() {
  local dir=$1 made=$2 home=${HOME%/} path= part i=0 n strict why
  local -a parts
  IFS=/ read -r -a parts <<<"${dir#/}"
  n=${#parts[@]}
  why=$(folder_refusal / 0)
  for part in "${parts[@]}"; do
    path=$path/$part
    i=$((i + 1))
    strict=0
    case $path/ in "$home"/*) [ -z "$home" ] || strict=1 ;; esac
    [ "$i" -le $((n - made)) ] || strict=1
    [ -n "$why" ] || why=$(folder_refusal "$path" "$strict")
  done
  echo "$why"
}

# user_dir NAME: a folder of the user's own, with a path every tool takes: NAME in the user's cache
# (rovlak/NAME), else in the temporary folder (rovlak-NAME-UID). What is kept there (the links of
# the trees, the builds of trees of other users') decides what is built and run: every folder above
# it must be one that only the user (or, above the home, root) may change, and the folders made for
# it are made so whatever the umask (0755: others may pass them, as they pass the tree, since tests
# run programs of the build as other users). Where no candidate is such a folder, each one's reason
# is said on standard error.
user_dir() {
  local name=$1 kind candidate dir made why reasons=()
  for kind in cache temporary; do
    if [ "$kind" = cache ]; then candidate=${XDG_CACHE_HOME:-${HOME:+$HOME/.cache}} made=2
    else candidate=${TMPDIR:-/tmp} made=1; fi
    case $candidate in /*) ;; *) continue ;; esac
    candidate=${candidate%/}
    if [ "$kind" = cache ]; then dir=$candidate/rovlak/$name; else dir=$candidate/rovlak-$name-$(id -u); fi
    tools_take "$dir" || continue
    (umask 022 && mkdir -p "$dir") 2>/dev/null || { reasons+=("папку «$dir» создать не удалось"); continue; }
    why=$(folder_chain_refusal "$dir" "$made")
    if [ -z "$why" ]; then
      echo "$dir"
      return 0
    fi
    reasons+=("$why")
  done
  [ ${#reasons[@]} -eq 0 ] || printf '%s\n' "${reasons[@]}" >&2
  return 1
}

# The folder of the links to trees (tool_path). A link whose tree is gone (a clone moved or removed)
# is taken away, so that the folder keeps only links of trees that are there.
tool_links_dir() {
  local dir
  dir=$(user_dir trees) || return 1
  find "$dir" -mindepth 1 -maxdepth 1 -xtype l -delete 2>/dev/null || true
  echo "$dir"
}

# tree_key TREE: a name of the tree's real path that every tool takes.
tree_key() { printf '%s' "$(cd "$1" && pwd -P)" | sha256sum | cut -c1-16; }

# default_build TREE KIND: the build folder a command uses where BUILD_DIR (FUZZ_BUILD_DIR) names
# none. The tree's owner builds in the tree (TREE/KIND); any other user, in a folder of his own from
# the first step on (user_dir builds, a folder a tree, beside a link "tree" to it), so that a shared
# clone's own build folders stay its owner's. A folder there whose tree is gone is taken away.
default_build() {
  local tree=$1 kind=$2 builds key real
  if [ "$(stat -L -c %u "$tree")" = "$(id -u)" ]; then
    echo "$tree/$kind"
    return 0
  fi
  builds=$(user_dir builds) || return 1
  find "$builds" -mindepth 2 -maxdepth 2 -name tree -xtype l -printf '%h\0' 2>/dev/null | xargs -0 -r rm -rf
  key=$(tree_key "$tree") real=$(cd "$tree" && pwd -P)
  mkdir -p "$builds/$key" || return 1
  [ "$(readlink "$builds/$key/tree" 2>/dev/null)" = "$real" ] || ln -sfn "$real" "$builds/$key/tree" || return 1
  echo "$builds/$key/$kind"
}

# tool_path PATH: PATH itself where the tools take it, else a link to it (the folder must exist).
tool_path() {
  local path=$1 real links name
  if tools_take "$path"; then
    echo "$path"
    return 0
  fi
  real=$(cd "$path" && pwd -P) || return 1
  if ! links=$(tool_links_dir); then
    echo "Путь «$path» содержит символ $(untaken_char "$path"), которого не принимают инструменты сборки (CMake, gcc, Ninja), а папки для ссылки на него без таких символов, которую можете менять только вы, нет: ни в ${XDG_CACHE_HOME:-\$HOME/.cache}, ни в ${TMPDIR:-/tmp}. Перенесите клон в папку, в пути которой только буквы, цифры, пробелы и круглые скобки, или задайте XDG_CACHE_HOME папкой с таким путём." >&2
    return 1
  fi
  name=$links/$(tree_key "$real")
  if [ "$(readlink "$name" 2>/dev/null)" != "$real" ]; then
    ln -sfn "$real" "$name" || return 1
  fi
  echo "$name"
}

# fresh_build TREE BUILD: a build folder that CMake made for another tree or in another place (the
# clone was moved, renamed or copied, with its build folders) is emptied, and said to be, so that
# CMake makes it afresh rather than stop at its English error. CMake takes a path that leads to the
# same folder as the same (a link to it too), and so does this.
fresh_build() {
  local tree=$1 build=$2 cache=$2/CMakeCache.txt made_in made_for
  [ -f "$cache" ] || return 0
  made_in=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
  made_for=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")
  if [ "$made_in/CMakeCache.txt" -ef "$cache" ] && [ "$made_for" -ef "$tree" ]; then return 0; fi
  # A link of this script's names the clone it was made for.
  [ ! -L "$made_for" ] || made_for=$(readlink "$made_for")
  echo "Папка сборки «$build» сделана для клона в «$made_for», а клон теперь здесь: она собирается заново."
  find "$build" -mindepth 1 ! -name .rovlak-build.lock -delete
}

# build_lock BUILD: holds the build folder for this command until it ends (or build_unlock): two
# commands at once in one clone would configure, build and assemble the application folder in the
# same files at once. The second waits for the first, and says so; it then finds everything built.
build_lock() {
  local build=$1
  exec {build_lock_fd}>>"$build/.rovlak-build.lock" || return 1
  if ! flock -n "$build_lock_fd"; then
    echo "Папка сборки «$build» занята другой сборкой; ждем ее конца..." >&2
    flock "$build_lock_fd" || return 1
  fi
}

# build_unlock: lets the build folder go, before the command runs what it built.
build_unlock() {
  [ -z "${build_lock_fd:-}" ] || exec {build_lock_fd}>&-
  build_lock_fd=
}

# build_refusal BUILD HINT: why BUILD is no build folder of the user's own, empty where it is one (it
# is made here where it is not there yet). CMake rewrites a build's files and sets their modes, which
# their owner alone may: in the build of another user of a shared clone it would stop at its English
# error. HINT is the command that builds in a folder of the user's own.
build_refusal() {
  local build=$1 hint=$2 path parent
  for path in "$build" "$build/CMakeCache.txt"; do
    [ -e "$path" ] || continue
    if [ "$(stat -L -c %u "$path")" != "$(id -u)" ]; then
      echo "Папка сборки «$build» — сборка пользователя $(stat -L -c %U "$path"), и менять ее может только он: соберите программу в своей папке, например: $hint"
      return
    fi
  done
  [ ! -d "$build" ] || return 0
  mkdir -p "$build" 2>/dev/null && return 0
  parent=$build
  while [ ! -e "$parent" ] && [ "$parent" != / ]; do parent=$(dirname "$parent"); done
  if [ -d "$parent" ] && [ ! -w "$parent" ]; then
    echo "Папку сборки «$build» создать нельзя: в папку «$parent» вам писать нельзя. Соберите программу в своей папке, например: $hint"
  else
    echo "Папку сборки «$build» создать не удалось. Соберите программу в своей папке, например: $hint"
  fi
}

# tool_paths TREE BUILD HINT: tool_src and tool_build for CMake's -S and -B, the arguments
# themselves where the tools take both paths. A build folder of another user's is refused in one
# line that names him and what to do (HINT: build_refusal); one not there yet is made. The folder is
# held for this command (build_lock). A build folder inside the tree goes through the tree's link. A
# compiler cache told to take paths below the tree as relative is told so of the link. A build folder
# made for another place is made afresh (fresh_build).
tool_paths() {
  local tree=$1 build=$2 hint=${3:-} tree_abs build_abs tree_real build_real why
  tree_abs=$(cd "$tree" && pwd) || return 1
  case $build in /*) build_abs=$build ;; *) build_abs=$tree_abs/$build ;; esac
  why=$(build_refusal "$build_abs" "$hint")
  if [ -n "$why" ]; then
    echo "$why" >&2
    return 1
  fi
  build_lock "$build_abs" || return 1
  fresh_build "$tree_abs" "$build_abs" || return 1
  if tools_take "$tree_abs" && tools_take "$build_abs"; then
    tool_src=$tree tool_build=$build
    return 0
  fi
  tool_src=$(tool_path "$tree_abs") || return 1
  tree_real=$(cd "$tree_abs" && pwd -P) build_real=$(cd "$build_abs" && pwd -P)
  case $build_real/ in
    "$tree_real"/?*) tool_build=$tool_src/${build_real#"$tree_real"/} ;;
    *) tool_build= ;;
  esac
  if [ -z "$tool_build" ] || ! tools_take "$tool_build"; then tool_build=$(tool_path "$build_abs") || return 1; fi
  case ${CCACHE_BASEDIR:-} in
    '') ;;
    *) case $tree_real/ in "${CCACHE_BASEDIR%/}"/*) export CCACHE_BASEDIR=$tool_src ;; esac ;;
  esac
  return 0
}

# build_steps LOG: the build's own step counter ("[N/M]" of Ninja) as each step ends, the whole output
# (on standard input) appended to LOG: on a terminal one line that counts on, elsewhere a line at each
# tenth. CMake's look at its own files before the build ("[0/2] Re-checking globbed directories...",
# "Re-running CMake...") is no step of it.
build_steps() {
  local log=$1 terminal=0 line tenth said=0 shown=0
  [ -t 1 ] && terminal=1
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [[ $line != *"Re-checking globbed directories"* && $line != *"Re-running CMake"* ]] || continue
    [[ $line =~ ^\[([1-9][0-9]*)/([1-9][0-9]*)\]\  ]] || continue
    tenth=$((BASH_REMATCH[1] * 10 / BASH_REMATCH[2]))
    if [ "$terminal" = 1 ]; then printf '\rСборка: шаг %s из %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    elif [ "$tenth" -gt "$said" ]; then printf 'Сборка: шаг %s из %s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"; fi
    said=$tenth shown=1
  done
  if [ "$terminal" = 1 ] && [ "$shown" = 1 ]; then echo; fi
}
