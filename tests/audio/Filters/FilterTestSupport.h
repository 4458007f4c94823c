// Fixtures of the filter generator tests: the creators registered once, a shared tree loaded from a
// compiled data set, point sets built like the filter modules build them, and the magnitude of a section.
#pragma once

#include "CAudioFilterGen.h"
#include "CClassInfo.h"
#include "CConsole.h"
#include "CDataSetLoader.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CResourceReader.h"
#include "FilterCreators.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{

using namespace zek;

// A generator that records the point values it is called with and appends one empty FIR section.
class CRecordingGen : public CAudioFilterGen
{
public:
    static CObject* create() noexcept { return new CRecordingGen(); }
    static std::vector<std::vector<double>>& calls()
    {
        static std::vector<std::vector<double>> c;
        return c;
    }
    void generate(CAudioFilterData& out, const CAudioFilterPoints& points, CDCDAWContext*,
                  double) noexcept override
    {
        std::vector<double> seen;
        for (int i = 0; i < points.valueCount(); ++i)
            seen.push_back(points.values->data[i]);
        calls().push_back(seen);
        out.append(new CAudioFilterSection());
    }
};

inline const CCreatorEntry kFilterTestCreators[] = {
    {"test:fltgen-record", &CRecordingGen::create, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

inline void registerFilterCreators()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       creators::initDefaultClassInfo();
                       freeError(creators::registerTable(creators::kObjectCreatorTable));
                       freeError(creators::registerTable(creators::kFilterCreatorTable));
                       freeError(creators::registerTable(kFilterTestCreators));
                   });
}

// A shared tree loaded from a compiled data set file; SetUp fails the test when the load reports an error.
class SharedTreeFixture : public ::testing::Test
{
protected:
    explicit SharedTreeFixture(const char* dataFile) : m_dataFile(dataFile) {}

    void SetUp() override
    {
        registerFilterCreators();
        shared = CObject::create();
        shared->initRoot(nullptr);
        CObject::setSharedObject(shared);
        CResourceReader::setFileFallback(true);
        CErrorRecord* err = CDataSetLoader::loadXMLData(shared, m_dataFile, true);
        CResourceReader::setFileFallback(false);
        ASSERT_EQ(takeErrText(err), "");
    }
    void TearDown() override
    {
        CObject::setSharedObject(nullptr);
        shared->release();
    }

    template<class T>
    T* find(const char* path)
    {
        return dynamic_cast<T*>(shared->findObject(CString(path)));
    }

    CObject* shared = nullptr;

private:
    const char* m_dataFile;
};

// Named point values as a filter module offers them: names map to indexes into one value array.
class PointSet
{
public:
    PointSet() = default;
    PointSet(std::initializer_list<std::pair<const char*, double>> points)
    {
        for (const auto& p : points)
            add(p.first, p.second);
    }
    PointSet(const PointSet&) = delete;

    void add(const char* name, double value)
    {
        m_names.findOrInsert(CString(name))->value.index = int32_t(m_values.size());
        m_values.push_back(value);
    }
    // Points to an index outside the values.
    void addDangling(const char* name) { m_names.findOrInsert(CString(name))->value.index = 1000; }
    void set(int i, double value) { m_values[size_t(i)] = value; }

    const CAudioFilterPoints& points()
    {
        m_array = CAudioFilterValues{int32_t(m_values.size()), m_values.data()};
        m_points = CAudioFilterPoints{&m_names, &m_array, nullptr};
        return m_points;
    }

private:
    CAudioFilterPointNames m_names;
    std::vector<double> m_values;
    CAudioFilterValues m_array;
    CAudioFilterPoints m_points;
};

// The biquad points freq, gain, bw in the order the IIR module allocates them.
inline PointSet biquadPoints(double f, double g, double bw)
{
    return PointSet{{"freq", f}, {"gain", g}, {"bw", bw}};
}

// |H(e^jw)| of a normalised biquad section at frequency f.
inline double magnitude(const CAudioFilterSection& s, double f, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / rate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = s.b[0] + s.b[1] * z1 + s.b[2] * z2;
    const std::complex<double> den = 1.0 + s.a[0] * z1 + s.a[1] * z2;
    return std::abs(num / den);
}

// The magnitude of a cascade: the product of its sections'.
inline double cascadeMagnitude(const CAudioFilterData& d, double f, double rate)
{
    double m = 1.0;
    for (int i = 0; i < d.sectionCount(); ++i)
        m *= magnitude(*d.section(i), f, rate);
    return m;
}

} // namespace zek::test
