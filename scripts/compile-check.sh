#!/bin/sh
# Compiler launcher of the test programs that gcc's tree checks but does not run (cmake/ZekHelpers.cmake,
# zek_add_test): the compiler reads and checks the source with every warning and makes no code
# (-fsyntax-only; the dependency file is still written), and an empty file stands for the object.
set -e
out=
prev=
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then
    out=$arg
  fi
  prev=$arg
done
"$@" -fsyntax-only
if [ -n "$out" ]; then
  : >"$out"
fi
