// The fields a steady block reads first lie at the start of the node, the terminal, the module and the
// channel environment, back to back in the order a block reads them, so that a cold call touches few cache
// lines. Only the declarations' order keeps them so: these checks fail when a field moves into or out of
// such a run, or when the run leaves the node's first 64 bytes.
#include "CAudioChannelEnv.h"
#include "CAudioModule.h"
#include "CAudioProcessBase.h"
#include "CAudioProcessTerminal.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

// offsetof on classes with virtual functions: fine without virtual bases, which none of these has.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace zek
{

struct HotField
{
    const char* name;
    size_t offset;
    size_t size;
    size_t align;
    size_t end() const { return offset + size; }
};

#define ZEK_HOT_FIELD(T, f)                                                                                  \
    HotField                                                                                                 \
    {                                                                                                        \
#f, offsetof(T, f), sizeof(T::f), alignof(decltype(T::f))                                            \
    }

struct CAudioHotFieldsCheck
{
    using Base = CAudioProcessBase;
    using Terminal = CAudioProcessTerminalBase;
    using Stored = CAudioProcessTerminalBase::StoredLookUps;

    // The flags and counters of preProcess and pending(), the input list, the gathering lists, the output
    // links and environments, the read caches.
    static std::vector<HotField> node()
    {
        return {ZEK_HOT_FIELD(Base, m_ownsOutputs),
                ZEK_HOT_FIELD(Base, m_inputChanged),
                ZEK_HOT_FIELD(Base, m_allParamsChanged),
                ZEK_HOT_FIELD(Base, m_paramsChanged),
                ZEK_HOT_FIELD(Base, m_compensates),
                ZEK_HOT_FIELD(Base, m_forwarding),
                ZEK_HOT_FIELD(Base, m_blockLength),
                ZEK_HOT_FIELD(Base, m_inputChangeCounter),
                ZEK_HOT_FIELD(Base, m_stateVersion),
                ZEK_HOT_FIELD(Base, m_context),
                ZEK_HOT_FIELD(Base, m_pool),
                ZEK_HOT_FIELD(Base, m_mergeList),
                ZEK_HOT_FIELD(Base, m_firstInputEnv),
                ZEK_HOT_FIELD(Base, m_outputEnvs),
                ZEK_HOT_FIELD(Base, m_inputEnvs),
                ZEK_HOT_FIELD(Base, m_compensation),
                ZEK_HOT_FIELD(Base, m_forwards),
                ZEK_HOT_FIELD(Base, m_outputLinks),
                ZEK_HOT_FIELD(Base, m_portsRead),
                ZEK_HOT_FIELD(Base, m_linksRead)};
    }
    static size_t firstInputEnvEnd()
    {
        return offsetof(Base, m_firstInputEnv) + sizeof(Base::m_firstInputEnv);
    }

    // Up to the mirror slots; the stored look-ups with their arrays in the order a block reads them.
    static std::vector<HotField> terminal()
    {
        return {ZEK_HOT_FIELD(Terminal, m_runUsed),        ZEK_HOT_FIELD(Terminal, m_outputCount),
                ZEK_HOT_FIELD(Terminal, m_layoutChanged),  ZEK_HOT_FIELD(Terminal, m_outputsChanged),
                ZEK_HOT_FIELD(Terminal, m_runListChanged), ZEK_HOT_FIELD(Terminal, m_loggedNoModule),
                ZEK_HOT_FIELD(Terminal, m_stored),         ZEK_HOT_FIELD(Terminal, m_runList),
                ZEK_HOT_FIELD(Terminal, m_fading),         ZEK_HOT_FIELD(Terminal, m_outputList),
                ZEK_HOT_FIELD(Terminal, m_mirror)};
    }
    static std::vector<HotField> stored()
    {
        return {ZEK_HOT_FIELD(Stored, allowed),      ZEK_HOT_FIELD(Stored, checked),
                ZEK_HOT_FIELD(Stored, valid),        ZEK_HOT_FIELD(Stored, used),
                ZEK_HOT_FIELD(Stored, graphVersion), ZEK_HOT_FIELD(Stored, outputs),
                ZEK_HOT_FIELD(Stored, links),        ZEK_HOT_FIELD(Stored, mirrors),
                ZEK_HOT_FIELD(Stored, releases),     ZEK_HOT_FIELD(Stored, mirrorSlots),
                ZEK_HOT_FIELD(Stored, descs)};
    }
    static size_t terminalBasesEnd() { return sizeof(CAudioProcessBase) + sizeof(CAudioModuleHost); }
};

namespace
{

// Each field where the one before it ends (rounded up to its alignment), the first at first.
std::string gapsIn(const std::vector<HotField>& run, size_t first)
{
    std::string faults;
    size_t expected = first;
    for (const HotField& f : run)
    {
        expected = (expected + f.align - 1) / f.align * f.align;
        if (f.offset != expected)
            faults += std::string(f.name) + " at " + std::to_string(f.offset) + ", not " +
                      std::to_string(expected) + "; ";
        expected = f.end();
    }
    return faults;
}

TEST(HotFieldsTest, ANodeStartsWithWhatEveryBlockReads)
{
    const std::vector<HotField> run = CAudioHotFieldsCheck::node();
    EXPECT_EQ(gapsIn(run, sizeof(void*)), ""); // behind the virtual table pointer
    // The flags, counters, context, pool, merge list and first input environment share the first 64 bytes;
    // the output environments follow them at once.
    EXPECT_LE(CAudioHotFieldsCheck::firstInputEnvEnd(), 64u);
}

TEST(HotFieldsTest, ATerminalReadsItsRunAndStoredLookUpsBeforeTheUpdatesFields)
{
    const std::vector<HotField> run = CAudioHotFieldsCheck::terminal();
    EXPECT_LE(run.front().offset, CAudioHotFieldsCheck::terminalBasesEnd()); // its first own field
    EXPECT_EQ(gapsIn(run, run.front().offset), "");
    EXPECT_EQ(gapsIn(CAudioHotFieldsCheck::stored(), 0), "");
}

TEST(HotFieldsTest, AModuleAndAChannelEnvironmentStartWithTheirBlockFields)
{
    using M = CAudioModule;
    EXPECT_EQ(gapsIn({ZEK_HOT_FIELD(M, host), ZEK_HOT_FIELD(M, blockLength), ZEK_HOT_FIELD(M, inputCount),
                      ZEK_HOT_FIELD(M, outputCount), ZEK_HOT_FIELD(M, inputs), ZEK_HOT_FIELD(M, outputs)},
                     sizeof(void*)),
              "");
    // The block length beside the first channel slots: a block writes both.
    using E = CAudioChannelEnv;
    EXPECT_EQ(
        gapsIn({ZEK_HOT_FIELD(E, selector), ZEK_HOT_FIELD(E, changeCounter), ZEK_HOT_FIELD(E, graphVersion),
                ZEK_HOT_FIELD(E, sampleRate), ZEK_HOT_FIELD(E, channelCount), ZEK_HOT_FIELD(E, blockLength),
                ZEK_HOT_FIELD(E, channels)},
               0),
        "");
}

} // namespace
} // namespace zek
