// The serial generator: runs the generators named by its items (CAudioFilterSerialGenItem children) one
// after another on the same description, each with the point values reshaped as v' = v^exponent x factor
// (per point position: "adjust" holds the factors, "adjust-pow" the exponents, both comma-separated; a
// missing entry is 1, a piece that is not a number counts as 1). Their sections run in series.
//
// A serial generator that could reach itself through its items (directly or through other serial
// generators) would recurse without end on the audio thread: initChilds refuses it with an error.
#pragma once

#include "CArray.h"
#include "CAudioFilterGen.h"

namespace zek
{

class CAudioFilterSerialGenItem;

class CAudioFilterSerialGen : public CAudioFilterGen
{
public:
    // Deepest nesting of serial generators accepted.
    static constexpr int kMaxNesting = 16;

    static CObject* create() noexcept { return new CAudioFilterSerialGen(); }

    // Collects the item children in child order.
    CErrorRecord* initChilds() noexcept override;
    void generate(CAudioFilterData& out, const CAudioFilterPoints& points, CDCDAWContext* context,
                  double sampleRate) noexcept override;

    int itemCount() const noexcept { return m_items.count(); }
    CAudioFilterSerialGenItem* item(int i) const noexcept { return m_items[i]; }

private:
    // True when target is reached from this generator's items within depth levels (or the nesting is too
    // deep to tell).
    bool reaches(const CAudioFilterGen* target, int depth) const noexcept;

    CArray<CAudioFilterSerialGenItem*> m_items;
};

class CAudioFilterSerialGenItem : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioFilterSerialGenItem(); }

    // Resolves "fltgen" (required) and parses "adjust" and "adjust-pow".
    CErrorRecord* init() noexcept override;

    CAudioFilterGen* generator() const noexcept { return m_generator; }
    // The factor and exponent of the value at position k (1.0 beyond the lists).
    double factor(int k) const noexcept { return k < m_factors.count() ? m_factors[k] : 1.0; }
    double exponent(int k) const noexcept { return k < m_exponents.count() ? m_exponents[k] : 1.0; }
    int factorCount() const noexcept { return m_factors.count(); }

private:
    [[nodiscard]] CErrorRecord* parseList(const CString& text, CArray<double>& out) noexcept;

    CAudioFilterGen* m_generator = nullptr;
    CArray<double> m_factors;
    CArray<double> m_exponents;
};

} // namespace zek
