# Sourced by the build scripts: the paths under which CMake, the compiler and Ninja are given the
# tree and a build folder.
#   source scripts/tool-paths.sh; tool_paths TREE BUILD   # sets tool_src and tool_build
# Each tool takes only some characters in a path: CMake's compiler probe breaks on a double quote
# (and the library folder stays unknown), gcc splits a -Wl, option at commas and CMake's run paths
# at colons, Ninja 1.11 ends a path of a compiler's dependency file at an apostrophe or an ampersand
# (so every object is stale on every run). Where a path holds any character beyond those that every
# one of them takes, the tools get it through a symbolic link whose path holds none: the files stay
# where they are, and a link of the same tree keeps its name from run to run, so a second build
# finds everything built.

# Whether every tool of the build takes the path as it stands: letters, digits, blanks, brackets
# and - . _ + ~ @ % = /; a byte beyond ASCII (a Cyrillic letter) too.
tools_take() {
  local LC_ALL=C
  local re=$'^[][A-Za-z0-9 /._+~@%=(){}\x80-\xff-]*$'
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

# A folder of the user's own, with a path every tool takes, for the links: a folder of the user's
# cache, else of the temporary folder. Only the user may write it, since a link there decides what
# is built and run; others may pass it, as they may pass the tree (tests run programs of the build
# as other users).
tool_links_dir() {
  local candidate dir
  for candidate in "${XDG_CACHE_HOME:-${HOME:+$HOME/.cache}}" "${TMPDIR:-/tmp}"; do
    [ -n "$candidate" ] || continue
    case $candidate in /*) ;; *) continue ;; esac
    if [ "$candidate" = "${TMPDIR:-/tmp}" ]; then dir=$candidate/rovlak-trees-$(id -u)
    else dir=$candidate/rovlak/trees; fi
    tools_take "$dir" || continue
    mkdir -p "${dir%/*}" 2>/dev/null && mkdir -p -m 0755 "$dir" 2>/dev/null || continue
    [ -d "$dir" ] && [ ! -L "$dir" ] && [ -O "$dir" ] || continue
    case $(stat -c %A "$dir") in ?????w????|????????w?) continue ;; esac
    echo "$dir"
    return 0
  done
  return 1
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
    echo "Путь «$path» содержит символ $(untaken_char "$path"), которого не принимают инструменты сборки (CMake, gcc, Ninja), а папки для ссылки на него без таких символов нет: ни в ${XDG_CACHE_HOME:-\$HOME/.cache}, ни в ${TMPDIR:-/tmp}. Перенесите клон в папку, в пути которой только буквы, цифры, пробелы и скобки, или задайте XDG_CACHE_HOME папкой с таким путём." >&2
    return 1
  fi
  name=$links/$(printf '%s' "$real" | sha256sum | cut -c1-16)
  if [ "$(readlink "$name" 2>/dev/null)" != "$real" ]; then
    ln -sfn "$real" "$name" || return 1
  fi
  echo "$name"
}

# tool_paths TREE BUILD: tool_src and tool_build for CMake's -S and -B, the arguments themselves
# where the tools take both paths. A build folder inside the tree goes through the tree's link. A
# compiler cache told to take paths below the tree as relative is told so of the link.
tool_paths() {
  local tree=$1 build=$2 tree_abs build_abs tree_real build_real
  tree_abs=$(cd "$tree" && pwd) || return 1
  case $build in /*) build_abs=$build ;; *) build_abs=$tree_abs/$build ;; esac
  if tools_take "$tree_abs" && tools_take "$build_abs"; then
    tool_src=$tree tool_build=$build
    return 0
  fi
  tool_src=$(tool_path "$tree_abs") || return 1
  mkdir -p "$build_abs"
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
