#!/bin/sh
# Rewrites the PNG goldens of the tests matched by a CTest regular expression, from a configured and built
# tree: scripts/update-goldens.sh <build dir> <test regex>. Tests never rewrite a golden on their own; look
# at the rewritten pictures (git diff shows which changed) before committing them.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 <build dir> <test regex>" >&2
  exit 2
fi
ZEK_UPDATE_GOLDENS=1 ctest --test-dir "$1" -R "$2" --output-on-failure
