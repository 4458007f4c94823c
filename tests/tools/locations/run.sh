#!/bin/sh
# The error-location check on a small tree that this script plants in the work folder (planted here rather
# than kept as sources, where the check of the real tree would find its faults): a header's constant that
# names the header and reaches makeError through a source file's copy of it, a source file's constant left
# at an old path, a header's constant copied from another header, and a text constant that names no location.
# The check must fail (status 1) and print expected.txt.
#   sh run.sh <check-locations.pl> <this folder> <work folder>
set -eu
checker=$1
fixture=$2
work=$3
rm -rf "$work"
mkdir -p "$work/Sources/Core" "$work/Sources/UI"
cd "$work"
cat >Sources/Core/CGood.h <<'END'
class CGood
{
public:
    static constexpr const char* kHeaderPath = "Sources/Core/CGood.h";
    // static constexpr const char* kHeaderPath = "Sources/Core/CCommented"; (a comment is not read)
};
END
cat >Sources/Core/CGood.cpp <<'END'
#include "CGood.h"
namespace
{
const CString kPath(CGood::kHeaderPath);
const CString kTitle("Title/With a slash");
} // namespace
CErrorRecord* CGood::run() { return makeError(nullptr, kPath, __LINE__, kTitle, "@id Failed."); }
END
cat >Sources/Core/CBad.cpp <<'END'
namespace
{
constexpr const char* kPath = "Sources/Core/CBad";
}
CErrorRecord* bad(CErrorRecord* inner) { return wrapError(inner, kPath, __LINE__); }
END
cat >Sources/UI/CCopied.h <<'END'
struct CCopied
{
    static constexpr const char* kHeaderPath = "Sources/Core/CGood.h";
    CErrorRecord* fail() { return makeError(nullptr, CString(kHeaderPath), 7, CString(), "@id Failed."); }
};
END
status=0
perl "$checker" Sources >out.txt 2>&1 || status=$?
cat out.txt
if [ "$status" -ne 1 ]; then
  echo "expected exit status 1, got $status"
  exit 1
fi
diff -u "$fixture/expected.txt" out.txt
