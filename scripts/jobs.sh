# Sourced by the build scripts: how many jobs a build or a test run starts at once. JOBS when it is
# set (a machine shared with others), else one a core.
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS=$JOBS: нужно целое число больше нуля (сколько ядер занять сборке и тестам)" >&2
  exit 2
fi
