// Test stand-in for the host wrapper's side of exported parameters: records every notification with the
// thread it arrived on.
#pragma once

#include "CAudioExtParamHostBridge.h"

#include <mutex>
#include <thread>
#include <vector>

namespace zek::test
{

class FakeHostBridge : public zek::CAudioExtParamHostBridge
{
public:
    struct Call
    {
        uint32_t index = 0;
        double value = 0.0;
        std::thread::id thread;
    };

    void onExtParamChanged(uint32_t index, double value) noexcept override
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_calls.push_back({index, value, std::this_thread::get_id()});
    }

    std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_calls;
    }
    void clear()
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_calls.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

} // namespace zek::test
