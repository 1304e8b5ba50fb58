#!/bin/sh
# One step of make demo or make test: a progress line, the command's output into LOG, and that
# output shown in full only when the command fails (its exit status is the step's).
#
#   sh tests/make_step.sh LOG "what is done" COMMAND [ARGUMENT ...]
set -u
log=${1:?usage: make_step.sh LOG TITLE COMMAND [ARGUMENT ...]}
title=${2:?usage: make_step.sh LOG TITLE COMMAND [ARGUMENT ...]}
shift 2
mkdir -p "$(dirname "$log")"
printf '%s\n' "$title"
"$@" > "$log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
  printf 'That step failed (exit status %s); its output is above and in %s\n' "$status" "$log"
fi
exit "$status"
