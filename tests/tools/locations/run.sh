#!/bin/sh
# The error-location check on a small tree that this script plants in the work folder (planted here rather
# than kept as sources, where the check of the real tree would find its faults). Accepted: ZEK_HERE, a
# file-local helper handed __LINE__ that joins it with ZEK_FILE, a helper taking (file, line) passed on, a
# documented fixed location (kTablePath and a number), a test's own location text, a commented-out call.
# Found: a path constant with __LINE__ (a header's path printed with the source file's line), a fixed-location
# constant naming no file, a fixed-location constant with __LINE__, a literal path in Sources, and __LINE__
# handed to a helper of another file. The check must fail (status 1) and print expected.txt.
#   sh run.sh <check-locations.pl> <this folder> <work folder>
set -eu
checker=$1
fixture=$2
work=$3
rm -rf "$work"
mkdir -p "$work/Sources/Core" "$work/Sources/UI" "$work/tests"
cd "$work"
cat >Sources/Core/CGood.h <<'END'
class CGood
{
public:
    CErrorRecord* fail(CErrorRecord* inner, const CString& file, int line);
};
END
cat >Sources/Core/CGood.cpp <<'END'
#include "CGood.h"
namespace
{
constexpr const char* kTablePath = "Sources/Core/CGood.h";
CErrorRecord* noMemory(int line) { return makeError(nullptr, ZEK_FILE, line, CString(), "@id No memory."); }
} // namespace
CErrorRecord* CGood::fail(CErrorRecord* inner, const CString& file, int line) { return wrapError(inner, file, line); }
CErrorRecord* CGood::run(CErrorRecord* inner)
{
    if (inner)
        return wrapError(inner, kTablePath, 42);
    // return wrapError(inner, kPath, __LINE__); (a comment is not read)
    return inner ? fail(inner, ZEK_HERE) : makeError(nullptr, ZEK_HERE, CString(), "@id Failed.");
}
CErrorRecord* CGood::grow() { return noMemory(__LINE__); }
END
cat >Sources/Core/CBad.cpp <<'END'
namespace
{
const CString kPath(CBad::kHeaderPath);
constexpr const char* kTablePath = "Sources/Core/CBad";
}
CErrorRecord* bad(CErrorRecord* inner) { return wrapError(inner, kPath, __LINE__); }
CErrorRecord* moved(CErrorRecord* inner) { return wrapError(inner, kTablePath, 12); }
CErrorRecord* tabled(CErrorRecord* inner) { return wrapError(inner, kTablePath, __LINE__); }
CErrorRecord* literal() { return makeError(nullptr, CString("Sources/Core/CBad.cpp"), 9, CString(), "@id X."); }
CErrorRecord* foreign(CGood& good, CErrorRecord* inner) { return good.fail(inner, __LINE__); }
END
cat >tests/FixtureTest.cpp <<'END'
CErrorRecord* fixture() { return makeError(nullptr, "tests/Fixture", 7, CString(), "@id Fixture failed."); }
END
status=0
perl "$checker" Sources tests >out.txt 2>&1 || status=$?
cat out.txt
if [ "$status" -ne 1 ]; then
  echo "expected exit status 1, got $status"
  exit 1
fi
diff -u "$fixture/expected.txt" out.txt
