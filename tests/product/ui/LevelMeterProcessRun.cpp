// The audio side of the level meter's end-to-end test: the product's multiband correlation meter on a test
// instance of the DSP room's rig, built from the shared data set as the graph builds it.
#include "LevelMeterProcessRun.h"
#include "AudioParamTestAccess.h"
#include "CAudioVizData.h"
#include "CAudioVizPayload.h"
#include "CMemoryReader.h"
#include "CSpinLock.h"
#include "CWriteSeqBuffer.h"
#include "RecordText.h"
#include "ShippedProcessSupport.h"

#include <cmath>

namespace zek::test
{
namespace
{

constexpr double kRate = 48000.0;
// The user interface's update rate handed with each request, and the audio between two requests.
constexpr double kRequestRate = 30.0;
constexpr int64_t kRequestSamples = int64_t(kRate) / 10;
constexpr double kCentres[8] = {60.0, 150.0, 400.0, 1000.0, 2500.0, 6000.0, 12000.0, 20000.0};

// The shipped correlation meter on a test instance, fed two channels of the same noise with a polarity.
class ShippedCorr : public ShippedProcess
{
public:
    explicit ShippedCorr(SharedTree& tree) : ShippedProcess("plugin.modCorr")
    {
        instance.listenViz(kCorrelationVizName);
        if (!make(tree, "audio.modMain.modLMN226.modCorr"))
            return;
        source.setChannels({{0, 0, 0}, {1, 0, 0}}, kRate);
        source.signal = [this](int32_t c, int64_t i) { return signal(c, i); };
        source.attach(main, 0, instance.pool());
        set("band-count", {8.0});
        set("freqs", {kCentres[0], kCentres[1], kCentres[2], kCentres[3], kCentres[4], kCentres[5],
                      kCentres[6], kCentres[7]});
        set("bw", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0});
    }
    void set(const char* param, std::initializer_list<double> values)
    {
        CAudioParam* p =
            instance.params.acquireParam(CString((std::string("plugin.modCorr.") + param).c_str()));
        int32_t e = 0;
        for (double v : values)
            setAudioParamValue(p, 0, e++, v);
    }
    // White noise by sample index (the same sample on both channels), with the polarity on channel 1.
    double signal(int32_t c, int64_t i) const
    {
        if (polarity == 0)
            return 0.0;
        uint64_t h = uint64_t(i) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        const double s = 0.3 * (double(h >> 40) / double(1ull << 24) - 0.5);
        return c == 0 ? s : polarity * s;
    }
    // The collector's answer to one "viz-data" request: every record queued since the last one.
    std::vector<uint8_t> reply()
    {
        CWriteSeqBuffer out;
        EXPECT_EQ(firstLine(instance.viz->writeVizData(out, kRequestRate)), "");
        std::vector<uint8_t> bytes(size_t(out.getSize()));
        if (!bytes.empty())
            out.copyTo(bytes.data());
        return bytes;
    }
    int polarity = 1;

protected:
    // The instance's times as the wrapper keeps them: a request answered between blocks reads the end of the
    // block last processed, and the next block starts there.
    void afterBlock() override
    {
        CAudioEnv* env = instance.env;
        env->time += double(kBlock) / kRate;
        CSpinLocker lock(env->lock);
        env->chunkEndTime = env->time;
        env->updateRate = env->requestedUpdateRate;
    }
};

// The last correlation of each band in a phase's replies.
std::map<int32_t, double> lastByBand(const std::vector<std::vector<uint8_t>>& replies)
{
    struct Sink : CVizPayloadSink
    {
        void onVizRecord(const CString& name, CAudioVizData* r) noexcept override
        {
            if (r->kind == 0 && name.equalsChars(kCorrelationVizName))
            {
                const auto* m = static_cast<CAudioVizDataMeter*>(r);
                last[m->subIndex] = m->value1;
            }
            CAudioVizData::release(r);
        }
        std::map<int32_t, double> last;
    } sink;
    for (const std::vector<uint8_t>& bytes : replies)
    {
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        double time = 0.0;
        EXPECT_EQ(firstLine(readVizPayload(in, time, sink)), "");
    }
    return sink.last;
}

} // namespace

std::vector<CorrelationPhase> runCorrelationPhases()
{
    std::vector<CorrelationPhase> phases;
    SharedTree tree;
    EXPECT_EQ(tree.loadError, "");
    ShippedCorr corr(tree);
    EXPECT_NE(corr.main, nullptr);
    if (!corr.main)
        return phases;
    for (int p : {1, -1, 0})
    {
        corr.polarity = p;
        CorrelationPhase phase;
        for (int64_t left = int64_t(kRate) * (p == 0 ? 4 : 1); left > 0; left -= kRequestSamples)
        {
            corr.run(kRequestSamples);
            phase.replies.push_back(corr.reply());
        }
        phase.lastByBand = lastByBand(phase.replies);
        phases.push_back(std::move(phase));
    }
    return phases;
}

} // namespace zek::test
