// The correlation meter's window and the delay calculator on the product's editor: opened through the
// window opener, their first frames against goldens, the meter lit by the shipped correlation meter
// processing test signals, and the calculator's copy into the delay parameter.
#include "CLevelMeter.h"
#include "CLevelMeterListener.h"
#include "CMainLoop.h"
#include "CObject.h"
#include "CUIParam.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "ObjectTestSupport.h"
#include "RecordText.h"
#include "TestXServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;

// An audio thread for one instance, as a host runs it: 48 kHz, blocks of 512 frames at the pace of real
// time, the main input's two channels from the signal (every other input silent). stop() (or the
// destructor) ends the thread, then processing and activation, on the calling (main) thread.
class Player
{
public:
    using Signal = std::function<void(int64_t frame, float& left, float& right)>;
    static constexpr int32 kBlock = 512;
    static constexpr double kRate = 48000.0;

    Player(CAudioWrapperVST3* instance, Signal signal) : m_instance(instance), m_signal(std::move(signal))
    {
        ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
        EXPECT_EQ(m_instance->setupProcessing(setup), kResultOk);
        for (BusDirection dir : {BusDirection(kInput), BusDirection(kOutput)})
        {
            auto& buses = dir == kInput ? m_inputs : m_outputs;
            for (int32 b = 0; b < m_instance->getBusCount(kAudio, dir); ++b)
            {
                BusInfo info{};
                EXPECT_EQ(m_instance->getBusInfo(kAudio, dir, b, info), kResultOk);
                EXPECT_EQ(m_instance->activateBus(kAudio, dir, b, true), kResultOk);
                buses.emplace_back(size_t(info.channelCount), std::vector<float>(kBlock, 0.0f));
            }
        }
        EXPECT_EQ(m_instance->setActive(true), kResultOk);
        EXPECT_EQ(m_instance->setProcessing(true), kResultOk);
        m_thread = std::thread([this] { run(); });
    }
    ~Player() { stop(); }
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        m_instance->setProcessing(false);
        m_instance->setActive(false);
    }
    // Replaces the signal from the next block on.
    void play(Signal signal)
    {
        std::lock_guard<std::mutex> lock(m_signalLock);
        m_signal = std::move(signal);
    }

private:
    void run()
    {
        std::vector<std::vector<float*>> inPtrs, outPtrs;
        std::vector<AudioBusBuffers> ins(m_inputs.size()), outs(m_outputs.size());
        for (size_t b = 0; b < m_inputs.size(); ++b)
        {
            inPtrs.emplace_back();
            for (auto& c : m_inputs[b])
                inPtrs.back().push_back(c.data());
        }
        for (size_t b = 0; b < m_outputs.size(); ++b)
        {
            outPtrs.emplace_back();
            for (auto& c : m_outputs[b])
                outPtrs.back().push_back(c.data());
        }
        for (size_t b = 0; b < ins.size(); ++b)
        {
            ins[b].numChannels = int32(inPtrs[b].size());
            ins[b].channelBuffers32 = inPtrs[b].data();
        }
        for (size_t b = 0; b < outs.size(); ++b)
        {
            outs[b].numChannels = int32(outPtrs[b].size());
            outs[b].channelBuffers32 = outPtrs[b].data();
        }
        auto next = std::chrono::steady_clock::now();
        int64_t frame = 0;
        while (!m_stop)
        {
            {
                std::lock_guard<std::mutex> lock(m_signalLock);
                for (int32 i = 0; i < kBlock; ++i)
                    m_signal(frame + i, m_inputs[0][0][size_t(i)], m_inputs[0][1][size_t(i)]);
            }
            ProcessData data;
            data.numSamples = kBlock;
            data.numInputs = int32(ins.size());
            data.numOutputs = int32(outs.size());
            data.inputs = ins.data();
            data.outputs = outs.data();
            m_instance->process(data);
            frame += kBlock;
            next += std::chrono::microseconds(int64_t(kBlock * 1e6 / kRate));
            std::this_thread::sleep_until(next);
        }
    }

    CAudioWrapperVST3* m_instance;
    Signal m_signal;
    std::mutex m_signalLock;
    std::vector<std::vector<std::vector<float>>> m_inputs, m_outputs;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// A fixed pseudo-random noise in [-0.5, 0.5) (the same sequence in every run).
float noiseAt(int64_t frame)
{
    uint32_t x = uint32_t(frame) * 2654435761u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return float(x & 0xFFFF) / 65536.0f - 0.5f;
}

class MeterWindowTest : public EditorHarness
{
protected:
    // Opens the editor and, on its main window, the popup of that template; its renderer once it shows.
    CWindowRenderer* openPopup(HarnessEditor*& e, const char* tag)
    {
        e = open();
        EXPECT_TRUE(e->isOpen()) << e->failure;
        if (!e->isOpen())
            return nullptr;
        addGroupSelectors(e);
        return togglePopup(e->renderer()->rootView(), tag);
    }
    // The main window's group selectors of the left and right channel, made here while the data set has
    // none.
    void addGroupSelectors(HarnessEditor* e)
    {
        CObject* ui = e->uiRoot()->findObject(CString("ui"));
        ASSERT_TRUE(ui);
        for (const auto& [name, group] : {std::pair{"groupsel", "0"}, std::pair{"groupsel2", "1"}})
        {
            if (ui->findChild(CString(name)))
                continue;
            CObject* s = nullptr;
            ASSERT_EQ(errText(ui->addChild(s, CString("ui:param-group-selector"), CString(name), false)), "");
            ASSERT_EQ(errText(s->setAttrFromText(CString("group-index"), CString(group), false)), "");
            ASSERT_EQ(errText(s->setAttrFromText(CString("interface-client"), CString("ui.interface-client"),
                                                 false)),
                      "");
            ASSERT_EQ(errText(s->init()), "");
            ASSERT_EQ(errText(s->postInit()), "");
            ASSERT_EQ(errText(s->initChilds()), "");
        }
    }
    CWindowRenderer* togglePopup(CView* opener, const char* tag)
    {
        CEventArgs args;
        args.findOrInsertChars("popup-tag")->setString(CString(tag));
        const std::string err = errText(opener->runEvent(CString("popup-toggle"), &args));
        EXPECT_EQ(err, "");
        CWindowRenderer* popup = nullptr;
        runUntil(
            [&]
            {
                popup = popupOf(opener);
                return popup && popup->isOpen() && popup->isOpened();
            });
        EXPECT_TRUE(popup && popup->isOpen() && popup->isOpened()) << consoleLog();
        return popup;
    }
    static CWindowRenderer* popupOf(CView* opener)
    {
        for (int32_t i = opener->childCount() - 1; i >= 0; --i)
            if (CObject* r = opener->childAt(i)->findChild(CString("window-renderer")))
                if (auto* w = dynamic_cast<CWindowRenderer*>(r))
                    return w;
        return nullptr;
    }
    // The console's lines since the first popup opened that complain about an object of a popup (a line, or
    // the "Owner:" line after it, naming "popup-").
    static std::string popupComplaints()
    {
        const std::string log = consoleLog();
        const size_t start = log.find("popup-1.window-renderer");
        std::vector<std::string> lines;
        for (size_t at = start == std::string::npos ? log.size() : start; at < log.size();)
        {
            const size_t end = std::min(log.find('\n', at), log.size());
            lines.push_back(log.substr(at, end - at));
            at = end + 1;
        }
        std::string out;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const bool ours = lines[i].find("popup-") != std::string::npos ||
                              (i + 1 < lines.size() && lines[i + 1].rfind("Owner:", 0) == 0 &&
                               lines[i + 1].find("popup-") != std::string::npos);
            for (const char* miss : {"not found", "Invalid", "Creating CObject", "rror"})
                if (ours && lines[i].find(miss) != std::string::npos)
                    out += lines[i] + "\n";
        }
        return out;
    }
    TestImage shot(CWindowRenderer* w)
    {
        XSync(display, False);
        const Window id = Window(w->nativeWindow());
        XWindowAttributes a{};
        if (!id || !XGetWindowAttributes(display, id, &a))
            return TestImage();
        return captureWindow(display, id, 0, 0, a.width, a.height);
    }
};

TEST_F(MeterWindowTest, TheMeterWindowOpensFromTheProductsData)
{
    HarnessEditor* e = nullptr;
    CWindowRenderer* w = openPopup(e, "ui:meter-corr");
    ASSERT_TRUE(w);
    runFor(300);
    EXPECT_TRUE(matchesGolden(shot(w), ZEK_EDITOR_GOLDENS, "meter-corr-100"));
    // Everything the window names resolves: nothing of its objects is logged missing once it opens.
    EXPECT_EQ(popupComplaints(), "");
}

// The meter fed by the shipped correlation meter on the instance's audio thread: L = R lights every band
// from the zero lamp up to +1, L = -R down to -1, a sine against its cosine stays within a lamp of zero.
TEST_F(MeterWindowTest, TheMeterShowsTheCorrelationOfWhatPlays)
{
    HarnessEditor* e = nullptr;
    CWindowRenderer* w = openPopup(e, "ui:meter-corr");
    ASSERT_TRUE(w);
    auto* meter = dynamic_cast<CLevelMeter*>(
        w->rootView()->findObject(CString(".meter-frame.main-container.level-meter")));
    ASSERT_TRUE(meter);
    auto* listener = dynamic_cast<CLevelMeterListener*>(meter->findChild(CString("listener")));
    ASSERT_TRUE(listener);
    // Every band's level, once each has data.
    const auto bands = [&]
    {
        std::vector<double> out;
        for (int32_t b = 0; b < listener->bandCount(); ++b)
        {
            double peak = 0.0, level = 0.0;
            if (!listener->getBandValues(b, peak, level))
                return std::vector<double>();
            out.push_back(level);
        }
        return out;
    };
    const auto all = [&](auto pred)
    {
        const std::vector<double> v = bands();
        return !v.empty() && std::all_of(v.begin(), v.end(), pred);
    };
    const auto levels = [&]
    {
        std::string out;
        for (double v : bands())
            out += std::to_string(v) + " ";
        return out;
    };
    const CView* area = dynamic_cast<CView*>(w->rootView()->findObject(CString(".meter-frame")));
    ASSERT_TRUE(area);
    const auto meterShot = [&]
    {
        const CLayoutRect r = area->area()->totalRect();
        const double q = area->area()->scale().invPixel;
        XSync(display, False);
        return captureWindow(display, Window(w->nativeWindow()), int32_t(r.x * q), int32_t(r.y * q),
                             int32_t(r.w * q), int32_t(r.h * q));
    };

    struct Case
    {
        const char* name;
        Player::Signal signal;
        std::function<bool(double)> settled;
        int32_t tolerance = 0;
    } cases[] = {
        {"same", [](int64_t f, float& l, float& r) { l = r = noiseAt(f); },
         [](double v) { return v > 0.97; }},
        {"inverse",
         [](int64_t f, float& l, float& r)
         {
             l = noiseAt(f);
             r = -l;
         },
         [](double v) { return v < -0.97; }},
        {"quadrature",
         [](int64_t f, float& l, float& r)
         {
             const double t = 2.0 * M_PI * 1000.0 * double(f) / Player::kRate;
             l = float(0.5 * std::sin(t));
             r = float(0.5 * std::cos(t));
         },
         // a lamp is 4 of the meter's 200-odd units over the range 2: within 0.04 of zero
         [](double v) { return std::fabs(v) < 0.04; }, 16},
    };
    Player player(e->instance(), cases[0].signal);
    // Several bands, typed into the window's band read-out as a user would.
    CUIParam* bandsParam = nullptr;
    if (CObject* r = w->rootView()->findObject(CString(".band-controls.readout-bands")))
        for (int32_t i = 0; i < r->childCount() && !bandsParam; ++i)
            bandsParam = dynamic_cast<CUIParam*>(r->childAt(i));
    ASSERT_TRUE(bandsParam);
    bandsParam->beginChange(0, -1, nullptr, false);
    bandsParam->setValueText(0, CString("8"), 0);
    bandsParam->endChange(false);
    EXPECT_TRUE(runUntil([&] { return listener->bandCount() > 1; }, 5000)) << listener->bandCount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        player.play(c.signal);
        EXPECT_TRUE(runUntil([&] { return all(c.settled); }, 8000)) << levels();
        runFor(300);
        EXPECT_TRUE(all(c.settled)) << levels();
        // Near zero the meter's dim lamps take their shade from values that move by thousandths from run to
        // run: the picture of the quadrature case holds within a few levels, the others exactly.
        const ImageTolerance tolerance{c.tolerance,
                                       "the shade of the lamps next to zero follows the measured value"};
        EXPECT_TRUE(
            matchesGolden(meterShot(), ZEK_EDITOR_GOLDENS, std::string("meter-corr-") + c.name, tolerance));
    }
    player.stop();
}

} // namespace
} // namespace zek::test
