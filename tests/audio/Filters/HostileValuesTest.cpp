// Hostile point values and sample rates through every generator: nothing undefined (the sanitizer build
// runs this), and nothing that is not finite reaches a description.
#include "FilterTestSupport.h"

#include "CAudioFilterGenArray.h"
#include "CDCDAWContext.h"

namespace zek::test
{
namespace
{

// Drives many generators through combinations of bad point values and bad sample rates, and
// requires that whatever they append holds finite coefficients only and that the latency is never
// negative. The generators come from the shipped arrays and from children added to the shared tree
// for each type. A generator may either design or refuse a call; both outcomes are counted, since
// an empty description passes the finite check without proving anything.
class HostileValues : public SharedTreeFixture
{
protected:
    HostileValues() : SharedTreeFixture(ZEK_SHARED_DATA_FILE) {}

    // Every generator kind with every flag combination that changes its arithmetic.
    std::vector<CAudioFilterGen*> generators()
    {
        std::vector<CAudioFilterGen*> out;
        for (const char* array : {"shared::audio.fltarray.bandpass", "shared::audio.fltarray.firhilb"})
        {
            auto* a = find<CAudioFilterGenArray>(array);
            // A missing array adds no generators here instead of being dereferenced.
            for (int i = 0; a && i < a->itemCount(); ++i)
                out.push_back(a->getGenerator(i));
        }
        // Each generator gets at most one of the flags, and the null pair stands for none of them.
        const char* flagSets[][2] = {
            {nullptr, nullptr}, {"is-q", "1"}, {"is-gain-q", "1"}, {"is-type2", "1"}, {"is-inverted", "1"}};
        for (int type = 0; type <= 10; ++type)
        {
            for (const auto& flag : flagSets)
            {
                CObject* child = nullptr;
                freeError(shared->addChild(child, "audio:fltgen-rbj", "rbj", false));
                freeError(child->setAttrFromText("type", std::to_string(type).c_str(), true));
                if (flag[0])
                    freeError(child->setAttrFromText(flag[0], flag[1], true));
                EXPECT_EQ(takeErrText(child->init()), "");
                out.push_back(dynamic_cast<CAudioFilterGen*>(child));
            }
        }
        for (int type = 0; type <= 5; ++type)
        {
            CObject* child = nullptr;
            freeError(shared->addChild(child, "audio:fltgen-magnus", "magnus", false));
            freeError(child->setAttrFromText("type", std::to_string(type).c_str(), true));
            EXPECT_EQ(takeErrText(child->init()), "");
            out.push_back(dynamic_cast<CAudioFilterGen*>(child));
        }
        return out;
    }
};

// Walks all the coefficients of each section, so long FIR taps and short biquads are covered
// alike. A description without sections counts as finite.
bool allFinite(const CAudioFilterData& d)
{
    for (int i = 0; i < d.sectionCount(); ++i)
    {
        const CAudioFilterSection& s = *d.section(i);
        for (double v : s.b)
            if (!std::isfinite(v))
                return false;
        for (double v : s.a)
            if (!std::isfinite(v))
                return false;
    }
    return true;
}

TEST_F(HostileValues, NothingNonFiniteIsAppended)
{
    // Both zeros are listed because dividing by them gives infinities of opposite sign. 1e-300 is
    // a valid positive number, yet its square underflows to 0 and the square of its reciprocal
    // overflows.
    const double hostile[] = {NAN, INFINITY, -INFINITY, 0.0, -0.0, -1.0, -1000.0, 1e9, -1e9, 1e-300};
    const double normal[] = {1000.0, 1.0, 1.0};
    const double rates[] = {48000.0, 44100.0, 0.0, -48000.0, NAN, INFINITY, 1e9};
    std::vector<CAudioFilterGen*> gens = generators();
    // Eleven RBJ types with five flag choices and six Magnus types make 61 on their own; the
    // shipped arrays come on top.
    ASSERT_GT(gens.size(), 60u);
    CDCDAWContext context;
    int designed = 0;
    int refused = 0;
    for (CAudioFilterGen* gen : gens)
    {
        ASSERT_NE(gen, nullptr);
        for (double rate : rates)
        {
            // Each point hostile in turn, the others normal; then all of them at once.
            for (int which = 0; which <= 3; ++which)
            {
                for (double h : hostile)
                {
                    PointSet p{{"freq", which == 0 || which == 3 ? h : normal[0]},
                               {"gain", which == 1 || which == 3 ? h : normal[1]},
                               {"bw", which == 2 || which == 3 ? h : normal[2]},
                               {"length", which == 3 ? h : 0.001}};
                    // A new description for each call ties the finite check and the designed or
                    // refused count to that call alone.
                    CAudioFilterData out;
                    gen->generate(out, p.points(), &context, rate);
                    EXPECT_TRUE(allFinite(out)) << "point " << which << " = " << h << " at " << rate;
                    EXPECT_GE(out.latency, 0);
                    (out.sectionCount() ? designed : refused)++;
                }
            }
        }
    }
    // Both outcomes happen: the check above is not vacuous.
    EXPECT_GT(designed, 100);
    EXPECT_GT(refused, 100);
}

} // namespace
} // namespace zek::test
