#!/bin/sh
# The error-location check on a small tree that this script plants in the work folder (planted here rather
# than kept as sources, where the check of the real tree would find its faults), with its own table of fixed
# locations. Accepted: ZEK_HERE, a file-local helper handed a bare __LINE__ that joins it with ZEK_FILE, a
# helper taking (file, line) passed on, fixed locations of the table (kTablePath with a number, a named line
# of the folder's header, a choice of two, a helper's line parameter given the number), a test's own location
# text, a commented-out call. Found: a path constant with __LINE__, a fixed path that is no path of the table,
# a fixed location with the live line, a fixed line that is no row of the table, a row that no file gives (its
# call now says ZEK_HERE), __LINE__ + 2, __LINE__ handed to a helper as a fixed location's line (a template's
# too), a number handed to a helper as the line of this file's own location, a literal path in Sources, and
# __LINE__ handed to a helper of another file. The check must fail (status 1) and print expected.txt.
#   sh run.sh <check-locations.pl> <this folder> <work folder>
set -eu
checker=$1
fixture=$2
work=$3
rm -rf "$work"
mkdir -p "$work/Sources/Core" "$work/Sources/UI" "$work/tests"
cd "$work"
printf '%s\t%s\t%s\n' \
  Sources/Core/CGood 42 'run: the inner call fails' \
  Sources/Core/CGood 7 'grow: a named line of the header' \
  Sources/Core/CGood 8 'pick: the first of two' \
  Sources/Core/CGood 9 'pick: the second of two' \
  Sources/Core/CGood 12 'text: a helper given the line' \
  Sources/Core/CBad 5 'kept: given' \
  Sources/Core/CBad 6 'replaced: its call now says ZEK_HERE' >table.txt
cat >Sources/Core/CGood.h <<'END'
class CGood
{
public:
    CErrorRecord* fail(CErrorRecord* inner, const CString& file, int line);
    enum Lines { kLineGrow = 7 };
};
END
cat >Sources/Core/CGood.cpp <<'END'
#include "CGood.h"
namespace
{
constexpr const char* kTablePath = "Sources/Core/CGood";
CErrorRecord* noMemory(int line) { return makeError(nullptr, ZEK_FILE, line, CString(), "@id No memory."); }
CErrorRecord* staged(CErrorRecord* inner, int lineFull) { return wrapError(inner, kTablePath, lineFull); }
} // namespace
CErrorRecord* CGood::fail(CErrorRecord* inner, const CString& file, int line) { return wrapError(inner, file, line); }
CErrorRecord* CGood::run(CErrorRecord* inner)
{
    if (inner)
        return wrapError(inner, kTablePath, 42);
    // return wrapError(inner, kPath, __LINE__); (a comment is not read)
    return inner ? fail(inner, ZEK_HERE) : makeError(nullptr, ZEK_HERE, CString(), "@id Failed.");
}
CErrorRecord* CGood::grow(CErrorRecord* inner) { return inner ? wrapError(inner, kTablePath, kLineGrow) : noMemory(__LINE__); }
CErrorRecord* CGood::pick(CErrorRecord* inner, bool first) { return wrapError(inner, kTablePath, first ? 8 : 9); }
CErrorRecord* CGood::text(CErrorRecord* inner) { return staged(inner, 12); }
END
cat >Sources/Core/CBad.cpp <<'END'
namespace
{
const CString kPath(CBad::kHeaderPath);
constexpr const char* kTablePath = "Sources/Core/CBad";
constexpr const char* kTableOtherPath = "Sources/Core/Streams/CBad.cpp";
CErrorRecord* noMemory(int line) { return makeError(nullptr, ZEK_FILE, line, CString(), "@id No memory."); }
CErrorRecord* staged(CErrorRecord* inner, int lineFull) { return wrapError(inner, kTablePath, lineFull); }
}
CErrorRecord* bad(CErrorRecord* inner) { return wrapError(inner, kPath, __LINE__); }
CErrorRecord* moved(CErrorRecord* inner) { return wrapError(inner, kTableOtherPath, 12); }
CErrorRecord* kept(CErrorRecord* inner) { return wrapError(inner, kTablePath, 5); }
CErrorRecord* replaced(CErrorRecord* inner) { return wrapError(inner, ZEK_HERE); }
CErrorRecord* tabled(CErrorRecord* inner) { return wrapError(inner, kTablePath, __LINE__); }
CErrorRecord* wrong(CErrorRecord* inner) { return wrapError(inner, kTablePath, 4); }
CErrorRecord* shifted() { return noMemory(__LINE__ + 2); }
CErrorRecord* text(CErrorRecord* inner) { return staged(inner, __LINE__); }
CErrorRecord* mixed() { return noMemory(26); }
template<int N> CErrorRecord* staging(CErrorRecord* inner, int lineFull) { return wrapError(inner, kTablePath, lineFull); }
CErrorRecord* templated(CErrorRecord* inner) { return staging<1>(inner, __LINE__); }
CErrorRecord* literal() { return makeError(nullptr, CString("Sources/Core/CBad.cpp"), 9, CString(), "@id X."); }
CErrorRecord* foreign(CGood& good, CErrorRecord* inner) { return good.fail(inner, __LINE__); }
END
cat >tests/FixtureTest.cpp <<'END'
CErrorRecord* fixture() { return makeError(nullptr, "tests/Fixture", 7, CString(), "@id Fixture failed."); }
END
status=0
perl "$checker" --table table.txt Sources tests >out.txt 2>&1 || status=$?
cat out.txt
if [ "$status" -ne 1 ]; then
  echo "expected exit status 1, got $status"
  exit 1
fi
diff -u "$fixture/expected.txt" out.txt
