// The two-thread harness of the live-parameter tests: the test's thread is the main thread and runs a
// CPollMainLoop; a real audio thread runs the tests' chunk loop (TestChunkLoop), either one requested block
// at a time (step) or freely over a prepared set of blocks until stopped. Nothing on the audio thread
// allocates: blocks and their events are prepared before the thread runs them.
#pragma once

#include "CAudioExtParam.h"
#include "CPollMainLoop.h"
#include "FakeHostBridge.h"
#include "LiveParamsFixture.h"
#include "TestChunkLoop.h"

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace zek::test
{

struct HarnessBlock
{
    int32_t samples = 0;
    std::vector<TestHostEvent> events;
};

class AudioThread
{
public:
    // Runs on the audio thread before the first block (a real-time scope, for one).
    using Prologue = std::function<void()>;

    explicit AudioThread(TestChunkLoop& loop) : m_loop(loop) {}
    ~AudioThread() { stop(); }

    void start(Prologue prologue = {})
    {
        m_thread = std::thread(
            [this, prologue = std::move(prologue)]
            {
                if (prologue)
                    prologue();
                run();
            });
    }
    // One block on the audio thread; returns when it is done.
    void step(const HarnessBlock& block, TestChunkLoop::ChunkFn fn = nullptr, void* context = nullptr)
    {
        m_block = &block;
        m_fn = fn;
        m_context = context;
        const int target = m_requested.load() + 1;
        m_requested.store(target, std::memory_order_release);
        while (m_done.load(std::memory_order_acquire) < target)
            std::this_thread::yield();
    }
    // Runs the blocks round and round until stopFree() (or stop()).
    void runFree(const std::vector<HarnessBlock>* blocks) { m_free.store(blocks, std::memory_order_release); }
    void stopFree()
    {
        m_free.store(nullptr, std::memory_order_release);
        // One requested block after it makes sure the free run has left its block.
        static const HarnessBlock empty;
        step(empty);
    }
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_quit.store(true);
        m_thread.join();
    }
    int freeBlocks() const { return m_freeBlocks.load(); }

private:
    void run()
    {
        size_t next = 0;
        while (!m_quit.load(std::memory_order_acquire))
        {
            if (m_done.load() < m_requested.load(std::memory_order_acquire))
            {
                m_loop.processBlock(m_block->samples, m_block->events.data(), int(m_block->events.size()),
                                    m_fn, m_context);
                m_done.fetch_add(1, std::memory_order_release);
                continue;
            }
            if (const std::vector<HarnessBlock>* blocks = m_free.load(std::memory_order_acquire))
            {
                const HarnessBlock& b = (*blocks)[next++ % blocks->size()];
                m_loop.processBlock(b.samples, b.events.data(), int(b.events.size()));
                m_freeBlocks.fetch_add(1);
                continue;
            }
            std::this_thread::yield();
        }
    }

    TestChunkLoop& m_loop;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_requested{0};
    std::atomic<int> m_done{0};
    std::atomic<int> m_freeBlocks{0};
    std::atomic<const std::vector<HarnessBlock>*> m_free{nullptr};
    const HarnessBlock* m_block = nullptr;
    TestChunkLoop::ChunkFn m_fn = nullptr;
    void* m_context = nullptr;
};

class LiveHarness : public LiveParamsFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(firstLine(mainLoop.init()), "");
        mainLoop.attach();
        LiveParamsFixture::SetUp();
    }
    void TearDown() override
    {
        audio.reset();
        chunkLoop.reset();
        LiveParamsFixture::TearDown();
        mainLoop.detach();
    }

    CAudioExtParam* exportParam(const char* extName, const char* paramName, int32_t group, int32_t element)
    {
        CObject* object = nullptr;
        const std::string collectorPath = text(collector->getFullName());
        const std::string full = std::string("proc.") + paramName;
        const std::string g = std::to_string(group);
        const std::string e = std::to_string(element);
        EXPECT_EQ(makeScratch(object, "audio:ext-param", extName,
                              {{"param-collector", collectorPath.c_str()},
                               {"ext-name", extName},
                               {"param-name", full.c_str()},
                               {"group", g.c_str()},
                               {"element-index", e.c_str()}}),
                  "");
        auto* ext = dynamic_cast<CAudioExtParam*>(object);
        if (ext)
        {
            ext->setHostBridge(&host, uint32_t(exported.size()));
            exported.push_back(ext);
        }
        return ext;
    }
    // After the parameters and exported parameters exist: the chunk loop and the audio thread.
    void startAudio(AudioThread::Prologue prologue = {})
    {
        chunkLoop = std::make_unique<TestChunkLoop>(*collector, exported);
        audio = std::make_unique<AudioThread>(*chunkLoop);
        setAudioEnvProcessing(*env, true);
        audio->start(std::move(prologue));
    }

    CPollMainLoop mainLoop;
    FakeHostBridge host;
    std::vector<CAudioExtParam*> exported;
    std::unique_ptr<TestChunkLoop> chunkLoop;
    std::unique_ptr<AudioThread> audio;
};

} // namespace zek::test
