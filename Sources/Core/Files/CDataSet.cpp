#include "CDataSet.h"

#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CFileWriter.h"
#include "CMemoryReader.h"
#include "COutputBufStream.h"
#include "CResourceReader.h"
#include "CString.h"
#include "CWriteSeqBuffer.h"

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableDataSetPath = "Sources/Core/CDataSet";
} // namespace

CErrorRecord* CDataSet::load(const CString& name)
{
    CResourceReader reader;
    if (CErrorRecord* err = reader.open(name))
        return wrapError(err, kTableDataSetPath, 14);
    if (CErrorRecord* err = read(reader))
        return wrapError(err, kTableDataSetPath, 16);
    return nullptr;
}

CErrorRecord* CDataSet::loadFromBuffer(const CBuffer<uint8_t>& bytes)
{
    CMemoryReader reader(bytes.data(), bytes.capacity());
    if (CErrorRecord* err = read(reader))
        return wrapError(err, kTableDataSetPath, 27);
    return nullptr;
}

CErrorRecord* CDataSet::save(const CString& fileName)
{
    // The writer is declared first so that it outlives the buffered stream; leaving early abandons the
    // temporary file and keeps the old one.
    CFileWriter file;
    if (CErrorRecord* err = file.openReplace(fileName))
        return wrapError(err, kTableDataSetPath, 39);
    COutputBufStream buffered;
    if (CErrorRecord* err = buffered.open(&file))
        return wrapError(err, kTableDataSetPath, 42);
    if (CErrorRecord* err = write(buffered))
        return wrapError(err, kTableDataSetPath, 43);
    if (CErrorRecord* err = buffered.flush())
        return wrapError(err, kTableDataSetPath, 45);
    if (CErrorRecord* err = file.commitReplace())
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CDataSet::saveToBuffer(CBuffer<uint8_t>& out)
{
    CWriteSeqBuffer buffer;
    if (CErrorRecord* err = write(buffer))
        return wrapError(err, kTableDataSetPath, 55);
    if (CErrorRecord* err = buffer.detachData(out))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

} // namespace zek
