// Filter generators and the biquad operations under arbitrary point values and sample rates (raw doubles:
// NaN, infinities, subnormals, huge and negative values). A design must either append nothing or append
// finite coefficients; the sections it appends then run through the workspace kernels.
#include "CAudioFilterGen.h"
#include "CClassInfo.h"
#include "CDCDAWBiquad.h"
#include "CDCDAWContext.h"
#include "CDCDAWFilterWorkspace.h"
#include "CErrorRecord.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CoreTextGlobals.h"
#include "FilterCreators.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zek;

namespace
{

// The pointers in list refer to children created under root, so root has to stay alive for as long
// as list is used.
struct Generators
{
    CObject* root = nullptr;
    std::vector<CAudioFilterGen*> list;
};

// Attributes are set before init() so that the generator initialises with them. Error records are
// freed and dropped; only a missing child aborts here. A child that is not a CAudioFilterGen comes
// back as null, which the loop at the end of generators() catches for every list entry.
CAudioFilterGen* add(CObject* parent, const char* tag, const char* name,
                     std::vector<std::pair<const char*, std::string>> attrs)
{
    CObject* child = nullptr;
    freeError(parent->addChild(child, tag, name, false));
    if (!child)
        abort();
    for (const auto& [k, v] : attrs)
        freeError(child->setAttrFromText(k, v.c_str(), true));
    freeError(child->init());
    return dynamic_cast<CAudioFilterGen*>(child);
}

Generators& generators()
{
    // The lambda runs on the first call only, so all inputs share one set of generators. Creator
    // tables must be registered before the first add(), which creates objects by tag.
    static Generators g = []
    {
        Generators out;
        poolInit();
        initCoreTextGlobals();
        creators::initDefaultClassInfo();
        freeError(creators::registerTable(creators::kObjectCreatorTable));
        freeError(creators::registerTable(creators::kFilterCreatorTable));
        out.root = CObject::create();
        out.root->initRoot(nullptr);
        // Gives 11 * 16 = 176 entries, with index type * 16 + flags. Index 37 is type 2 with flags
        // 5, which sets is-q and is-type2 to "1". The input picks by index, so changing the order
        // or number of entries changes what a saved input tests.
        for (int type = 0; type <= 10; ++type)
            for (int flags = 0; flags < 16; ++flags)
                out.list.push_back(add(out.root, "audio:fltgen-rbj", "rbj",
                                       {{"type", std::to_string(type)},
                                        {"is-q", flags & 1 ? "1" : ""},
                                        {"is-gain-q", flags & 2 ? "1" : ""},
                                        {"is-type2", flags & 4 ? "1" : ""},
                                        {"is-inverted", flags & 8 ? "1" : ""}}));
        for (int type = 0; type <= 5; ++type)
            out.list.push_back(
                add(out.root, "audio:fltgen-magnus", "magnus", {{"type", std::to_string(type)}}));
        out.list.push_back(add(out.root, "audio:fltgen-firhilb", "hilb", {}));
        // add() has already initialised the serial generator while it was empty, so initChilds()
        // is called once its item is configured.
        CAudioFilterGen* serial = add(out.root, "audio:fltgen-serial", "serial", {});
        CObject* item = nullptr;
        freeError(serial->addChild(item, "audio:fltgen-serial-item", "item", false));
        freeError(item->setAttrFromText("fltgen", "^^magnus", true));
        freeError(item->setAttrFromText("adjust", "1.0,1.0,0.924825", true));
        freeError(item->setAttrFromText("adjust-pow", "1,2,0.5", true));
        freeError(item->init());
        freeError(serial->initChilds());
        out.list.push_back(serial);
        for (CAudioFilterGen* gen : out.list)
            if (!gen)
                abort();
        return out;
    }();
    return g;
}

// Copies with memcpy because data may be unaligned for a double. With fewer than 8 bytes left it
// returns 0.0 and consumes nothing, so those bytes stay available as signal samples.
double takeDouble(const uint8_t*& data, size_t& size)
{
    double v = 0.0;
    if (size >= sizeof v)
    {
        std::memcpy(&v, data, sizeof v);
        data += sizeof v;
        size -= sizeof v;
    }
    return v;
}

} // namespace

// Input is one selector byte, then five doubles (rate, freq, gain, bw, length), then up to 64
// signal bytes. Shorter inputs are valid.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Generators& gens = generators();
    if (size < 1)
        return 0;
    // The list has 184 entries, so selector bytes from 184 up wrap around: 200 picks index 16, the
    // rbj generator of type 1 with no flags.
    CAudioFilterGen* gen = gens.list[data[0] % gens.list.size()];
    ++data;
    --size;
    const double rate = takeDouble(data, size);
    double values[4];
    for (double& v : values)
        v = takeDouble(data, size);
    // Refuse Hilbert designs that would spend the whole run filling taps; every other value is fair.
    if (std::fabs(rate * values[3]) > 65536.0)
        values[3] = 0.001;

    CAudioFilterPointNames names;
    const char* pointNames[] = {"freq", "gain", "bw", "length"};
    // The index ties each name to its slot in values, so pointNames must keep the order in which
    // the doubles were read.
    for (int i = 0; i < 4; ++i)
        names.findOrInsert(CString(pointNames[i]))->value.index = i;
    const CAudioFilterValues array{4, values};
    const CAudioFilterPoints points{&names, &array, nullptr};

    CDCDAWContext context;
    CAudioFilterData out;
    gen->generate(out, points, &context, rate);
    if (out.latency < 0)
        abort();
    // A design that appended nothing passes here, as the loop does not run.
    for (int i = 0; i < out.sectionCount(); ++i)
    {
        CAudioFilterSection& s = *out.section(i);
        for (double v : s.b)
            if (!std::isfinite(v))
                abort();
        for (double v : s.a)
            if (!std::isfinite(v))
                abort();
        if (!s.operation)
            continue;
        // Each section starts from zeroed state, so nothing carries over from the previous one.
        alignas(16) double state[kBiquadStateSize / sizeof(double)] = {};
        double coefficients[5] = {s.b[0], s.b[1], s.b[2], s.a[0], s.a[1]};
        double signal[64];
        // Samples are signed bytes over 16, from -8.0 to 7.9375, so the kernel input is always
        // finite; missing bytes become silence.
        for (int k = 0; k < 64; ++k)
            signal[k] = k < int(size) ? double(int8_t(data[k])) / 16.0 : 0.0;
        context.run2(*s.operation->init, 5, state, coefficients, rate);
        context.run3(*s.operation->process, 64, signal, state, signal);
        // Updating with unchanged coefficients exercises update on a state that has already run.
        // The second block then filters the first block's output, since processing is in place.
        context.run2(*s.operation->update, 5, state, coefficients, rate);
        context.run3(*s.operation->process, 64, signal, state, signal);
        const auto& st = *reinterpret_cast<const CDCDAWBiquadState*>(state);
        if (!std::isfinite(st.memoryA[0]) || !std::isfinite(st.memoryA[1]))
            abort(); // non-finite memories are cleared at the end of every block
    }
    return 0;
}
