#!/bin/sh
# The room tables' script (docs-floors.pl) on the small tree beside this script: a document whose table has a
# wrong floor, wrong links, a room that is gone and two rooms it lacks must fail the check with the command
# that rewrites it; rewritten, it must read as docs-expected.md (the hand-written cells kept by room, the text
# around the table untouched) and pass the check.
#   sh docs.sh <docs-floors.pl> <this folder> <work folder>
set -eu
script=$1
fixture=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
if ! cmake -S "$fixture" -B build >configure.log 2>&1; then
  cat configure.log
  exit 1
fi
cp "$fixture/docs-input.md" doc.md
status=0
perl "$script" --check doc.md build >out.txt 2>&1 || status=$?
cat out.txt
if [ "$status" -ne 1 ] || ! grep -q "rewrite them with: perl scripts/docs-floors.pl --write doc.md build" out.txt; then
  echo "expected the check to fail (status 1, got $status) and to name the command that rewrites the tables"
  exit 1
fi
perl "$script" --write doc.md build
diff -u "$fixture/docs-expected.md" doc.md
perl "$script" --check doc.md build
