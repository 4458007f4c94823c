// Helpers of the parameter and converter tests: texts of strings and error records, byte streams built and
// read in memory, and the shared tree of the tests' compiled data set.
#pragma once

#include "CAudioParamData.h"
#include "CAudioParamStorage.h"
#include "CErrorRecord.h"
#include "CMemoryReader.h"
#include "CObject.h"
#include "CString.h"
#include "CWriteSeqBuffer.h"
#include "RecordText.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{

using namespace zek;

// The values of a storage's group, every element's in order.
inline std::vector<double> valuesOf(const CAudioParamStorage& s, int32_t g)
{
    const double* v = s.groupValues(g);
    return v ? std::vector<double>(v, v + s.elementCount(g) * s.layout().elementSize) : std::vector<double>();
}

// The texts that a text storage's group names, in order.
inline std::vector<std::string> textsOf(const CAudioParamStorage& s, int32_t g)
{
    std::vector<std::string> out;
    for (double v : valuesOf(s, g))
        out.push_back(test::text(s.items().findString(itemIdOf(v))));
    return out;
}

// Little-endian stream bytes, written field by field.
class Bytes
{
public:
    Bytes& i32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Bytes& f64(double v)
    {
        uint64_t u = 0;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            data.push_back(uint8_t(u >> (8 * i)));
        return *this;
    }
    Bytes& text(const std::string& s)
    {
        i32(int32_t(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    std::vector<uint8_t> data;
};

// Everything written to a sequence buffer, as bytes.
inline std::vector<uint8_t> bytesOf(CWriteSeqBuffer& out)
{
    std::vector<uint8_t> v(size_t(out.getSize()));
    out.copyTo(v.data());
    return v;
}

// The shared tree of the compiled data set at dataSet, loaded once per program with the creators registered.
// Returns the load's error text ("" when it loaded).
std::string loadParamsTestTree(const char* dataSet);
#ifdef ZEK_PARAMS_TEST_DATA
// The same with the data set that the test program names (ZEK_PARAMS_TEST_DATA, set by its CMake file).
inline std::string loadParamsTestTree()
{
    return loadParamsTestTree(ZEK_PARAMS_TEST_DATA);
}
#endif

// Makes a child of the shared tree's "scratch" object with the given creation attributes and runs its
// initialisation phases; returns the first line of the error ("" on success). The object stays until
// clearScratch().
std::string makeScratch(CObject*& out, const char* tag, const char* name,
                        std::initializer_list<std::pair<const char*, const char*>> attrs,
                        const char* content = nullptr);
// Makes a child of the "scratch" object from the data set's run-time template of that tag (its children
// made and initialised in their order); returns the first line of the error ("" on success).
std::string makeScratchFromTemplate(CObject*& out, const char* tag, const char* name);
void clearScratch();

} // namespace zek::test
