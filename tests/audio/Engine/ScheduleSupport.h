// One graph run twice side by side for the flat schedule's tests (CAudioSchedule): a main container that runs
// its blocks through its schedule and one that walks plainly, each with its own instance pieces, fed the same
// blocks and the same parameter and layout changes. After each block, what each run left is written down as
// text in walk order: every node's block length, and for every input environment of every node its block
// length and its slots (empty, or the buffer's reference count and its samples' bits); then the buffers back
// on the pool's free lists and the samples that reached the sink. The two texts must be the same.
//
// Life cycle: one object per test; the definitions come from the compiled data set named ZEK_ENGINE_DATA.
// Threads: the test's thread only. Failure: set-up faults are GoogleTest failures.
#pragma once

#include "CAudioSchedule.h"
#include "ContainerSupport.h"

#include <bit>
#include <cstdint>
#include <string>

namespace zek::test
{

class ScheduledAndPlain
{
public:
    explicit ScheduledAndPlain(CAudioProcessDefBase* def) : scheduled(def, gs), plain(def, gp) {}

    // The parameter of that name (below "plugin.main.") in both runs, which a node or a container of the
    // graph has bound.
    struct Param
    {
        CAudioParam* scheduled = nullptr;
        CAudioParam* plain = nullptr;
    };
    Param param(const char* name)
    {
        const CString full(CString("plugin.main."), name);
        Param p{gs.collector.findParam(full), gp.collector.findParam(full)};
        EXPECT_TRUE(p.scheduled && p.plain) << name << " is bound by no node";
        return p;
    }
    // The value in both runs, as a change arriving on the audio thread.
    static void set(const Param& p, double value)
    {
        for (CAudioParam* each : {p.scheduled, p.plain})
            if (each)
                setAudioParamValue(each, 0, 0, value);
    }
    void set(const char* name, double value) { set(param(name), value); }
    // Both roots' input gets that many channels.
    void layout(int channels)
    {
        for (GraphDriver* g : {&gs, &gp})
        {
            g->channels = channels;
            g->layout();
        }
    }
    // One block of n frames in both runs; what each left, as text.
    void block(uint32_t n, std::string& afterScheduled, std::string& afterPlain)
    {
        afterScheduled = run(scheduled, n);
        afterPlain = run(plain, n);
    }
    // The block on the scheduled run alone (the real-time tests).
    void scheduledBlock(uint32_t n)
    {
        gs.feed(n);
        scheduled.main->process();
        scheduled.sink.process();
    }

    const CAudioSchedule* schedule() const
    {
        return scheduled.main ? static_cast<CAudioProcess*>(scheduled.main)->schedule() : nullptr;
    }
    // The nodes the scheduled run's walk holds now (its main container and every node below it).
    int32_t walkSize() const { return scheduled.main ? nodesBelow(scheduled.main) : 0; }

    GraphDriver gs, gp;
    ContainerRun scheduled, plain;

private:
    static int32_t nodesBelow(const CAudioProcessBase* node)
    {
        CAudioProcessBase* const* list = nullptr;
        int32_t n = 1;
        for (int32_t k = 0, count = node->children(&list); k < count; ++k)
            n += nodesBelow(list[k]);
        return n;
    }
    // The samples' bits, hashed (FNV-1a over each sample's 64 bits).
    static uint64_t bitsHash(const double* samples, size_t n)
    {
        uint64_t hash = 14695981039346656037ull;
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ std::bit_cast<uint64_t>(samples[i])) * 1099511628211ull;
        return hash;
    }
    static void describeEnv(const CAudioChannelEnv* env, uint32_t frames, std::string& out)
    {
        out += " env(len " + std::to_string(env->blockLength) + ":";
        for (int32_t k = 0; k < env->channelCount; ++k)
        {
            const double* b = env->channels[k].buffer;
            if (!b)
            {
                out += " -";
                continue;
            }
            out += " refs " + std::to_string(CAudioBufferPool::refCount(b)) + " bits " +
                   std::to_string(bitsHash(b, frames));
        }
        out += ")";
    }
    static void describe(const CAudioProcessBase* node, uint32_t frames, std::string& out)
    {
        out +=
            text(node->name() ? *node->name() : CString("?")) + " len " + std::to_string(node->blockLength());
        for (uint32_t port = 0; port < 2; ++port)
        {
            if (const CAudioProcessPort* p = node->findPort(port))
            {
                out += " port " + std::to_string(port);
                for (const CAudioChannelEnv* env : p->envs)
                    describeEnv(env, frames, out);
            }
        }
        out += "\n";
        CAudioProcessBase* const* list = nullptr;
        for (int32_t k = 0, n = node->children(&list); k < n; ++k)
            describe(list[k], frames, out);
    }
    static int32_t freeBuffers(const CAudioBufferPool* pool)
    {
        int32_t n = 0;
        for (int c = 0; c <= CAudioBufferPool::kLargeClass; ++c)
            for (const double* b = pool->freeHead(c); b; b = *reinterpret_cast<double* const*>(b))
                ++n;
        return n;
    }
    // Every container of the plain run walks plainly: a container inside a plain walk would otherwise run
    // its own schedule, as the outermost container of its own walk.
    static void walkPlainly(CAudioProcessBase* node)
    {
        CAudioProcessBase* const* list = nullptr;
        const int32_t n = node->children(&list);
        if (auto* container = dynamic_cast<CAudioProcess*>(node))
            container->setScheduleEnabled(false);
        for (int32_t k = 0; k < n; ++k)
            walkPlainly(list[k]);
    }
    std::string run(ContainerRun& r, uint32_t n)
    {
        if (&r == &plain)
            walkPlainly(r.main);
        r.g.feed(n);
        r.main->process();
        // Before the sink takes the main container's output: the slots still hold what the block left.
        std::string out;
        describe(r.main, n, out);
        describe(&r.sink, n, out);
        r.sink.channels.clear();
        r.sink.process();
        out += "free " + std::to_string(freeBuffers(r.g.pool())) + "\nsink";
        for (const std::vector<double>& channel : r.sink.channels)
            out += " bits " + std::to_string(bitsHash(channel.data(), channel.size()));
        return out + "\n";
    }
};

} // namespace zek::test
