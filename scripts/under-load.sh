#!/bin/sh
# Runs a command with busy threads of another program beside it, at the same priority: eight, or as many as
# ZEK_LOAD_THREADS says. A test that passes or fails by how fast the machine is shows up here. The busy
# threads end with the command (its status is the script's); bound the command in time yourself.
#   scripts/under-load.sh timeout 3h ctest --test-dir build/asan --repeat until-fail:20 -L x11
set -u
if [ $# -eq 0 ]; then
  echo "usage: $0 <command> [argument ...]" >&2
  exit 2
fi
pids=""
i=0
while [ "$i" -lt "${ZEK_LOAD_THREADS:-8}" ]; do
  sh -c 'while :; do :; done' &
  pids="$pids $!"
  i=$((i + 1))
done
trap 'kill $pids 2>/dev/null' EXIT
trap 'exit 130' INT TERM
"$@"
