# Shared by the scripts, which source it: the project's virtual environment, progress lines,
# and commands whose output is kept in a log and shown only when they fail.

cd "$(dirname "${BASH_SOURCE[0]}")/.."

VENV=.venv
VENV_PYTHON=$PWD/$VENV/bin/python
LOG_DIR=build/logs
export PIP_DISABLE_PIP_VERSION_CHECK=1

# The clock of the progress lines starts with the first script of a run and goes on through
# the scripts it calls.
: "${SCRIPTS_STARTED_AT:=$(date +%s)}"
export SCRIPTS_STARTED_AT

# A progress line, with the minutes and seconds since the run began.
step() {
  local elapsed=$(($(date +%s) - SCRIPTS_STARTED_AT))
  printf '[%2d:%02d] %s\n' $((elapsed / 60)) $((elapsed % 60)) "$*"
}

# quietly NAME COMMAND...: runs COMMAND with its output in build/logs/NAME.log; if it fails,
# prints that output and stops the script.
quietly() {
  local log="$LOG_DIR/$1.log"
  shift
  mkdir -p "$LOG_DIR"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    printf 'FAILED: %s\n(the output above is kept in %s)\n' "$*" "$log" >&2
    exit 1
  fi
}

require_venv() {
  if [[ ! -x $VENV_PYTHON ]]; then
    echo "$VENV is missing: run scripts/setup first" >&2
    exit 1
  fi
}
