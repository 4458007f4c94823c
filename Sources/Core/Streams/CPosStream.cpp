#include "CPosStream.h"

#include "CErrorRecord.h"
#include "CString.h"

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTablePosStreamPath = "Sources/Core/CPosStream";

// Accepted when no bit from bit 31 upwards is set (so negative values are refused too).
bool fitsInt32(int64_t value)
{
    return (static_cast<uint64_t>(value) >> 31) == 0;
}
} // namespace

CErrorRecord* CPosStream::getPositionInt(int32_t& position)
{
    int64_t value = 0;
    if (CErrorRecord* err = getPosition(value))
        return wrapError(err, kTablePosStreamPath, 13);
    if (!fitsInt32(value))
        return makeError(
            nullptr, kTablePosStreamPath, 18, CString::empty,
            "@zekstr_CPosStream_getPositionInt_Greater2GB The size of the stream is above allowed 2 GB.");
    position = static_cast<int32_t>(value);
    return nullptr;
}

CErrorRecord* CPosStream::getSizeInt(int32_t& size)
{
    int64_t value = 0;
    if (CErrorRecord* err = getSize(value))
        return wrapError(err, kTablePosStreamPath, 32);
    if (!fitsInt32(value))
        return makeError(
            nullptr, kTablePosStreamPath, 37, CString::empty,
            "@zekstr_CPosStream_getSizeInt_Greater2GB The size of the stream is above allowed 2 GB.");
    size = static_cast<int32_t>(value);
    return nullptr;
}

} // namespace zek
