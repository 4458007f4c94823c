// The product's instance in a test program, as the bundle runs one: the module's start-up with the product's
// creators, resources and shared data, and a plug-in wrapper whose host slots do nothing. It renders stereo
// 64-bit blocks (at 48000 Hz unless told); parameters the host cannot reach (the editor's) are changed on the
// calling thread between blocks, as the editor changes them.
#pragma once

#include "CAudioParam.h"
#include "CAudioWrapper.h"

#include <vector>

namespace zek::test
{

using Channels = std::vector<std::vector<double>>; // [channel][frame]

// Starts the application once for the program (its shared tree stays: the product's data).
void startProductApplication();

class ProductInstance : public CAudioWrapper
{
public:
    // Initialised and processing at rate, stereo in and out, set up first as a host's processing set-up
    // does it (unless sized is false); ready() tells whether it got there.
    explicit ProductInstance(double rate = 48000.0, bool sized = true);
    ~ProductInstance() override;

    bool ready() const { return m_ready; }
    // The instance's parameter of that full name.
    CAudioParam* param(const char* fullName) const;
    // Runs frames of input from frame `from` through the instance in blocks of `block` frames into out.
    void render(const Channels& input, Channels& out, int32_t from, int32_t frames, int32_t block);

    void onExtParamChanged(uint32_t, double) noexcept override {}
    void onProgramChanged(CUpdateData*) noexcept override {}
    void beginEdit(int32_t) noexcept override {}
    void endEdit(int32_t) noexcept override {}

private:
    bool m_ready = false;
};

} // namespace zek::test
