// The run of a benchmark program whose cases share one rig, a fixture started once for the whole run as a
// test suite's is (the presets' folders, a view tree, the product's editor with its preset manager): the
// program's main registers its cases, then hands the run to runOnRig.
#pragma once

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace bench
{

// Sets up the environment (when one is given), starts a Rig and hands it to the cases through current, runs
// the registered cases (through the reporter when one is given), then stops the rig, tears the environment
// down and shuts the library down. 1 when the rig did not start (notStarted printed on standard error) or a
// fixture's check failed (printed where it failed), else 0.
template<class Rig>
int runOnRig(Rig*& current, const char* notStarted, ::testing::Environment* environment = nullptr,
             benchmark::BenchmarkReporter* reporter = nullptr)
{
    if (environment)
        environment->SetUp();
    Rig rig;
    int result = 0;
    if (rig.start())
    {
        current = &rig;
        benchmark::RunSpecifiedBenchmarks(reporter);
    }
    else
    {
        std::fprintf(stderr, "%s\n", notStarted);
        result = 1;
    }
    rig.stop();
    if (environment)
        environment->TearDown();
    benchmark::Shutdown();
    return ::testing::Test::HasFailure() ? 1 : result;
}

} // namespace bench
