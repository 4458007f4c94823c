// Proof in a real host: Ardour 7's scanner lists the glue test bundle with its three audio buses, and a
// headless session with the polarity on and the delay set is saved by one ardour7-lua process and loaded and
// rendered by a second: the parameters read back equal, and both renders are the generator's signal inverted
// and delayed by exactly the set number of samples (the same samples, up to where the free-running generator
// happened to be when each render began); a constant signal through the same settings renders the same
// samples before saving and after loading.
//
// Hermetic, as the VST3 layer's own Ardour test: HOME and the XDG folders point into a work folder under the
// build tree, the bundle is copied to the folder Ardour scans ($HOME/.vst3), and the folder is removed
// afterwards.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

const fs::path kArdourLua = "/usr/bin/ardour7-lua";
const fs::path kArdourLibraries = "/usr/lib/ardour7";
const fs::path kScanner = kArdourLibraries / "ardour-vst3-scanner";
constexpr int kFrames = 20000;
constexpr int kPeriod = 4096;
// The delay set in the session: a quarter of the test module's 480 samples.
constexpr int kDelay = 120;

std::string quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

struct RunResult
{
    int status = -1;
    std::string output;
};

// Runs a command with only the given environment (plus PATH), standard error folded into the output.
RunResult run(const std::string& command, const std::map<std::string, std::string>& environment)
{
    std::string line = "env -i PATH=/usr/bin:/bin";
    for (const auto& [name, value] : environment)
    {
        line += " " + name + "=" + quote(value);
    }
    // A hung host fails the test after two minutes, with its output so far.
    line += " timeout 120 " + command + " 2>&1 < /dev/null";
    RunResult result;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
    {
        return result;
    }
    std::array<char, 4096> buffer;
    size_t count = 0;
    while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    {
        result.output.append(buffer.data(), count);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Reads a mono 32-bit float WAV file (plain or extensible format). Empty on any mismatch.
std::vector<float> readFloatWav(const fs::path& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at)
    {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = "not a RIFF/WAVE file";
        return {};
    }
    bool isFloatMono = false;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const size_t size = u32(at + 4);
        const size_t body = at + 8;
        if (body + size > bytes.size())
        {
            error = "truncated chunk";
            return {};
        }
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            const unsigned format = u16(body);
            const bool floatFormat = format == 3 || (format == 0xFFFE && size >= 26 && u16(body + 24) == 3);
            isFloatMono = floatFormat && u16(body + 2) == 1 && u16(body + 14) == 32;
        }
        else if (std::memcmp(bytes.data() + at, "data", 4) == 0)
        {
            if (!isFloatMono)
            {
                error = "not mono 32-bit float";
                return {};
            }
            std::vector<float> samples(size / sizeof(float));
            std::memcpy(samples.data(), bytes.data() + body, samples.size() * sizeof(float));
            return samples;
        }
        at = body + size + (size & 1);
    }
    error = "no data chunk";
    return {};
}

// The generator's two channels at count m (tests/vst3/ardour/zek_test_signal.lua): exact in 32-bit floats.
float signalSample(int channel, int m)
{
    return channel == 0 ? static_cast<float>((m - 2048) / 4096.0)
                        : static_cast<float>((2048 - m) / 8192.0 + 0.25);
}

// Equal samples. The shipped options add anti-denormal noise below 2^-40 to the input, which a float keeps
// only where the signal is zero: there the noise is what comes out.
bool sameSample(float got, float expected)
{
    return expected == 0.0f ? std::fabs(got) < 0x1p-40f : got == expected;
}

// A render through the glue: kDelay samples of silence (the delay line starts empty), then both channels
// one contiguous window of the generator's signal, inverted. Returns the window's phase, or -1 after
// reporting the first mismatch.
int checkRender(const std::vector<float>& left, const std::vector<float>& right, const std::string& label)
{
    EXPECT_EQ(left.size(), static_cast<size_t>(kFrames)) << label;
    EXPECT_EQ(right.size(), left.size()) << label;
    if (left.size() != static_cast<size_t>(kFrames) || right.size() != left.size())
    {
        return -1;
    }
    for (int i = 0; i < kDelay; ++i)
    {
        if (left[size_t(i)] != 0.0f || right[size_t(i)] != 0.0f)
        {
            ADD_FAILURE() << label << ": sample " << i << " of the delay is not silent";
            return -1;
        }
    }
    // The left channel's values are distinct over a period, so its first delayed sample fixes the phase.
    const int phase = (static_cast<int>(-left[kDelay] * 4096.0f) + 2048 + kPeriod) % kPeriod;
    for (size_t i = kDelay; i < left.size(); ++i)
    {
        const int m = static_cast<int>((phase + i - kDelay) % kPeriod);
        const float expectedLeft = -signalSample(0, m);
        const float expectedRight = -signalSample(1, m);
        if (!sameSample(left[i], expectedLeft) || !sameSample(right[i], expectedRight))
        {
            ADD_FAILURE() << label << ": sample " << i << " is (" << left[i] << ", " << right[i]
                          << "), expected (" << expectedLeft << ", " << expectedRight << ")";
            return -1;
        }
    }
    return phase;
}

struct SessionRun
{
    std::map<int, std::string> params;
    std::map<std::string, std::array<fs::path, 2>> renders;
    bool done = false;
};

SessionRun parseRun(const std::string& output)
{
    SessionRun parsed;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "ZEK_PARAM")
        {
            int index = -1;
            std::string value;
            if (fields >> index >> value)
            {
                parsed.params[index] = value;
            }
        }
        else if (tag == "ZEK_RENDER")
        {
            std::string label, path;
            int channel = -1;
            if (fields >> label >> channel >> path && (channel == 0 || channel == 1))
            {
                parsed.renders[label][static_cast<size_t>(channel)] = path;
            }
        }
        else if (tag == "ZEK_DONE")
        {
            parsed.done = true;
        }
    }
    return parsed;
}

class GlueArdour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work = fs::path(ZEK_GLUE_ARDOUR_WORK_DIR);
        fs::remove_all(work);
        home = work / "home";
        fs::create_directories(home / ".vst3");
        fs::create_directories(home / ".config" / "ardour7" / "scripts");
        fs::create_directories(home / ".cache");
        fs::create_directories(home / ".local" / "share");
        bundle = home / ".vst3" / "ZekGlueTest.vst3";
        fs::copy(ZEK_GLUE_BUNDLE, bundle, fs::copy_options::recursive);
        // Ardour trusts a scan cache only when it is newer than the module, and the scanner stamps the cache
        // with whole seconds: date the copied files back so that a fresh cache always is.
        const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(1);
        for (const auto& entry : fs::recursive_directory_iterator(bundle))
        {
            fs::last_write_time(entry.path(), past);
        }
        fs::last_write_time(bundle, past);
        fs::copy_file(fs::path(ZEK_ARDOUR_SIGNAL_SCRIPT),
                      home / ".config" / "ardour7" / "scripts" / "zek_test_signal.lua");
        fs::copy_file(fs::path(ZEK_GLUE_ARDOUR_SCRIPTS_DIR) / "zek_glue_constant.lua",
                      home / ".config" / "ardour7" / "scripts" / "zek_glue_constant.lua");
        environment = {{"HOME", home.string()},
                       {"XDG_CONFIG_HOME", (home / ".config").string()},
                       {"XDG_CACHE_HOME", (home / ".cache").string()},
                       {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                       {"XDG_RUNTIME_DIR", work.string()}};
    }

    void TearDown() override { fs::remove_all(work); }

    RunResult scan()
    {
        auto scannerEnvironment = environment;
        scannerEnvironment["LD_LIBRARY_PATH"] = kArdourLibraries.string();
        return run(quote(kScanner.string()) + " -f -v " + quote(bundle.string()), scannerEnvironment);
    }

    RunResult session(const char* script)
    {
        auto sessionEnvironment = environment;
        sessionEnvironment["ZEK_SESSION_DIR"] = (work / "session").string();
        sessionEnvironment["ZEK_FRAMES"] = std::to_string(kFrames);
        return run(quote(kArdourLua.string()) + " " +
                       quote((fs::path(ZEK_GLUE_ARDOUR_SCRIPTS_DIR) / script).string()),
                   sessionEnvironment);
    }

    fs::path work;
    fs::path home;
    fs::path bundle;
    std::map<std::string, std::string> environment;
};

} // namespace

TEST_F(GlueArdour, ScannerListsTheBundleWithItsThreeAudioBuses)
{
    ASSERT_TRUE(fs::exists(kScanner)) << "Ardour 7 is not installed (apt-get install ardour)";
    const RunResult result = scan();
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* expected : {
             "FactoryInfo: 'Zekoran' 'https://www.zekoran.com' 'support@zekoran.com'",
             "Class: 0 'LMN-226' 'Audio Module Class'",
             "media: kAudio dir: kInput type: kMain n_busses: 2",
             "media: kAudio dir: kInput type: kAux n_busses: 2",
             "media: kAudio dir: kOutput type: kMain n_busses: 1",
             "Found Plugin: LMN-226",
             "uid=\"7A3E51C29B044F6DA1E82C5D90B3F417\" name=\"LMN-226\" vendor=\"Zekoran\"",
             "category=\"Fx|Tools\"",
             "version=\"2.13\" sdk-version=\"VST 3.6.5\"",
             "n_inputs=\"2\" n_outputs=\"2\" n_aux_inputs=\"2\" n_aux_outputs=\"0\"",
         })
    {
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
    }
}

TEST_F(GlueArdour, SavedSessionReloadsInANewProcessWithTheSameSoundAndValues)
{
    ASSERT_TRUE(fs::exists(kArdourLua)) << "Ardour 7 is not installed (apt-get install ardour)";
    // Ardour loads VST3 plug-ins from its scan cache: scan first, as its own start-up scan would.
    const RunResult scanned = scan();
    ASSERT_EQ(scanned.status, 0) << scanned.output;

    const RunResult saving = session("save_session.lua");
    const SessionRun saved = parseRun(saving.output);
    ASSERT_TRUE(saved.done) << saving.output;
    const RunResult loading = session("load_session.lua");
    const SessionRun loaded = parseRun(loading.output);
    ASSERT_TRUE(loaded.done) << loading.output;

    // The session file carries the glue's state chunk ("aprs" behind Ardour's own header, base64).
    std::ifstream file(work / "session" / "zekglue.ardour");
    const std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(xml.find("YXBycz"), std::string::npos);

    ASSERT_EQ(saved.params.size(), 4u) << saving.output;
    EXPECT_EQ(saved.params.at(1), "1.0");
    EXPECT_EQ(saved.params.at(2), "0.25");
    EXPECT_EQ(loaded.params, saved.params);

    std::map<std::string, int> phases;
    for (const auto& [label, run] :
         {std::pair<std::string, const SessionRun*>{"before", &saved}, {"after", &loaded}})
    {
        ASSERT_EQ(run->renders.count(label), 1u) << label;
        std::string error;
        const std::vector<float> left = readFloatWav(run->renders.at(label)[0], error);
        ASSERT_FALSE(left.empty()) << label << " left: " << error;
        const std::vector<float> right = readFloatWav(run->renders.at(label)[1], error);
        ASSERT_FALSE(right.empty()) << label << " right: " << error;
        phases[label] = checkRender(left, right, label);
        EXPECT_GE(phases[label], 0) << label;
    }
    // The generator runs with the engine from its start, so each render catches its signal at another phase
    // (a multiple of the engine's period); past that phase both are the same exact samples. The constant
    // track's renders do not depend on when they start: from the delay on they are equal sample for sample,
    // the inverted constant.
    std::array<std::vector<float>, 2> constant[2];
    for (int run = 0; run < 2; ++run)
    {
        const SessionRun& from = run == 0 ? saved : loaded;
        const std::string label = run == 0 ? "constant-before" : "constant-after";
        ASSERT_EQ(from.renders.count(label), 1u) << label;
        for (size_t channel = 0; channel < 2; ++channel)
        {
            std::string error;
            constant[run][channel] = readFloatWav(from.renders.at(label)[channel], error);
            ASSERT_EQ(constant[run][channel].size(), static_cast<size_t>(kFrames)) << label << " " << error;
        }
    }
    // Before the delay has passed, a render shows what the delay line held from the engine's earlier cycles.
    const float level[2] = {-0.375f, 0.1875f};
    for (size_t channel = 0; channel < 2; ++channel)
    {
        for (int i = kDelay; i < kFrames; ++i)
        {
            ASSERT_EQ(constant[0][channel][size_t(i)], level[channel])
                << "channel " << channel << " sample " << i;
            ASSERT_EQ(constant[1][channel][size_t(i)], constant[0][channel][size_t(i)])
                << "channel " << channel << " sample " << i;
        }
    }
}
