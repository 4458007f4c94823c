#!/bin/sh
# The link-floor check on the small tree beside this script: configured into the work folder, checked with
# its own list of known links; the check must fail (status 1) and print expected.txt.
#   sh run.sh <check-link-floors.pl> <this folder> <work folder>
set -eu
checker=$1
fixture=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
if ! cmake -S "$fixture" -B build >configure.log 2>&1; then
  cat configure.log
  exit 1
fi
status=0
perl "$checker" --known "$fixture/known.txt" build >out.txt 2>&1 || status=$?
cat out.txt
if [ "$status" -ne 1 ]; then
  echo "expected exit status 1, got $status"
  exit 1
fi
diff -u "$fixture/expected.txt" out.txt
