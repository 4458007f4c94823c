// The whole call sequence of a host over one module, as one reusable walk: load, factory and class
// information, instance creation, initialize, buses and arrangements, processing set-up, activation,
// process calls with parameter changes in 32 and 64 bits, state through a memory stream, terminate,
// release and unload. Each step is written to the log; the first failing step ends the walk.
#pragma once

#include <ostream>
#include <string>

namespace zek::test::vst3
{

struct SequenceOptions
{
    double sampleRate = 48000.0;
    int blockSize = 256;
    int blocks = 4;
};

struct SequenceResult
{
    bool ok = false;
    std::string failedStep; // empty when ok
    std::string className;
    std::string vendor;
    int audioInputs = 0;
    int audioOutputs = 0;
    int parameters = 0;
    unsigned latency = 0;
    bool processed64 = false;
    size_t stateBytes = 0;
};

SequenceResult walkHostSequence(const std::string& path, std::ostream& log,
                                const SequenceOptions& options = {});

} // namespace zek::test::vst3
