// How a test waits for another process, another thread or the X server: for the event it needs, under a
// bound far beyond any load, which only a fault reaches (the event never comes). A case never passes or
// fails by how fast the machine is; a bound the product keeps is tested with a peer that never answers.
#pragma once

#include <chrono>
#include <thread>

namespace zek::test
{

// The bound of every wait for an event that is bound to come.
constexpr int kEventWaitMs = 60000;

// Asks done() until it says true or the bound passes; its last answer.
template<class Done>
bool waitFor(Done&& done, int boundMs = kEventWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace zek::test
