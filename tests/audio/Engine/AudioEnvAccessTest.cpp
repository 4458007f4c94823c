// The engine's definitions of the environment access that the live parameters and the visualisation
// collector declare: a program that makes an environment gets these, never the libraries' weak stand-ins
// (a lock of their own, nothing processing, a time of 0, the rate dropped).
#include "AudioEnvAccess.h"
#include "AudioEnvVizAccess.h"
#include "CAudioEnv.h"

#include <gtest/gtest.h>

namespace
{

using namespace zek;

TEST(AudioEnvAccess, ReachesTheEnvironmentsOwnFields)
{
    CAudioEnv env;
    EXPECT_EQ(&audioEnvSpinLock(env), &env.lock);
    EXPECT_FALSE(audioEnvIsProcessing(env));
    {
        CSpinLocker lock(env.lock);
        env.active = 1;
        env.chunkEndTime = 2.5;
    }
    env.time = 1.25;
    EXPECT_TRUE(audioEnvIsProcessing(env));
    EXPECT_EQ(audioEnvChunkTime(env), 2.5);
    EXPECT_EQ(audioEnvTime(env), 1.25);
    audioEnvSetRequestedUpdateRate(env, 12.0);
    EXPECT_EQ(env.requestedUpdateRate, 12.0);
    EXPECT_EQ(env.updateRate, 30.0); // the block's rate changes only at the wrapper's next block
}

} // namespace
