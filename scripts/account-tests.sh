#!/usr/bin/env bash
# Runs the tests labelled accounts of a built tree again as an ordinary account, with umask 002:
#
#   scripts/account-tests.sh BUILD_TREE ACCOUNT [JOBS]      (as root; ACCOUNT: an ordinary account's name)
#
# Those tests judge the settings stores' and the files' rules for the account that runs them (whose folders it
# may write, whose group's write bit counts): run as root they cover root's cases and a second account's, run
# as an ordinary account with a private group (Debian's `useradd -m -U`) and umask 002 they cover what such
# an account meets, so a test that passes only as root fails here. .ci/run makes the account (zektest) and
# test.sh runs this after the sanitizer tests.
#
# The account runs them from the tree as root built it: the tree must be readable by it (a clone in root's own
# home is not; the run then says it is skipped and why). For the run, each test's own folder (TEST_TMPDIR,
# which holds its HOME) and CTest's log folder are the account's; they are given back to the tree's owner
# afterwards, whatever the outcome.
set -euo pipefail
if (($# < 2)); then
  echo "usage: $0 BUILD_TREE ACCOUNT [JOBS]" >&2
  exit 2
fi
tree=$(realpath "$1")
account=$2
jobs=${3:-$(nproc)}
if (($(id -u) != 0)); then
  echo "$0: runs as root (it becomes $account)" >&2
  exit 2
fi
if ! uid=$(id -u "$account" 2>/dev/null) || ((uid == 0)); then
  echo "$0: '$account' is no ordinary account" >&2
  exit 2
fi
if ! runuser -u "$account" -- test -r "$tree/CTestTestfile.cmake"; then
  echo "skipped: $account cannot read the build tree $tree (a folder on the way is closed to other accounts)"
  exit 0
fi

# The tests and their own folders, as CTest has them.
mapfile -t folders < <(ctest --test-dir "$tree" --show-only=json-v1 -L '^accounts$' | perl -MJSON::PP -e '
  my $tests = decode_json(do { local $/; <STDIN> })->{tests} // [];
  for my $test (@$tests) {
    for my $property (@{ $test->{properties} // [] }) {
      next unless $property->{name} eq "ENVIRONMENT_MODIFICATION";
      /^TEST_TMPDIR=set:(.*)$/ and print "$1\n" for @{ $property->{value} };
    }
  }')
if ((${#folders[@]} == 0)); then
  echo "$0: $tree has no tests labelled accounts" >&2
  exit 1
fi
owner=$(stat -c %u:%g "$tree")
mkdir -p "$tree/Testing"
folders+=("$tree/Testing")
give_back() { chown -R "$owner" "${folders[@]}"; }
trap give_back EXIT
chown -R "$account:" "${folders[@]}"
echo "as $account ($(id "$account")), umask 002:"
runuser -u "$account" -- bash -c 'umask 002 && cd "$1" && exec ctest --test-dir "$1" -L "^accounts$" -j "$2" --output-on-failure' \
  _ "$tree" "$jobs"
