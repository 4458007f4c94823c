// Makes a processing set-up that a host called while a block ran on another thread (against the interface's
// order): the call itself neither waits for the block nor runs the graph beside it, so it leaves the set-up
// pending here, and a thread of the instance's own makes it as soon as no block runs. The blocks play on the
// set-up before until then.
//
// Threads. request comes on the host's set-up thread (any thread, maybe a real-time one): it takes no lock
// and waits for nothing (the wake-up is a futex wake). The finisher's own thread starts at the first request
// and sleeps between requests; stop, on the main thread (the instance's terminate and destruction), joins it.
#pragma once

#include "CThread.h"

#include <atomic>
#include <cstdint>

namespace zek
{

class CAudioSetupFinisher final : public CThread
{
public:
    // What the finisher makes: one try at the pending set-up, false while a block runs the graph (it tries
    // again shortly). Implemented by the host glue.
    class Target
    {
    public:
        virtual bool tryPendingSetup() noexcept = 0;

    protected:
        ~Target() = default;
    };

    // Between two tries while blocks hold the graph: a fraction of the shortest block a host sends.
    static constexpr long kRetryNanos = 200000;

    explicit CAudioSetupFinisher(Target& target) noexcept;
    ~CAudioSetupFinisher() override;

    // A set-up is pending: the finisher makes the latest one (starting its thread the first time). False when
    // the thread could not be started (the set-up then stays pending until the next request).
    bool request() noexcept;
    // Stops the thread, joining it (a set-up it is making ends first); a later request starts it again.
    void stop() noexcept;

    // Requests made so far, and those the finisher has made (a test's view).
    uint32_t requests() const noexcept { return m_requests.load(std::memory_order_acquire); }
    uint32_t finished() const noexcept { return m_finished.load(std::memory_order_acquire); }

private:
    [[nodiscard]] CErrorRecord* run() noexcept override;

    Target& m_target;
    std::atomic<uint32_t> m_requests{0};
    std::atomic<uint32_t> m_finished{0};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stopping{false};
};

} // namespace zek
