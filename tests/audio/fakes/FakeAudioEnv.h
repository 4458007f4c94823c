// The name under which the wrapper's seam test registers the audio environment, from the days when the
// environment was a test stand-in here. It is now the engine's real CAudioEnv (AudioEnvFixture.h); this
// forwarder goes when that test registers it through the fixture itself.
#pragma once

#include "AudioEnvFixture.h"

namespace zek
{

[[nodiscard]] inline CErrorRecord* registerFakeAudioEnvCreator() noexcept
{
    return test::registerAudioEnvCreator();
}

} // namespace zek
