// Proof in a real host: Ardour 7's scanner lists LMN-226 by Zekoran as "Fx|Tools" with its stereo main
// buses and stereo sidechain; a headless session renders the test signal through the default program
// unchanged (after Ardour's latency compensation), and values set away from their defaults are saved by one
// ardour7-lua process and read back equal by a second.
//
// Hermetic, as the VST3 layer's own Ardour test: HOME and the XDG folders point into a work folder under the
// build tree, the bundle is copied to the folder Ardour scans ($HOME/.vst3), and the folder is removed
// afterwards. Each Ardour command is bounded to two minutes.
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

class ProductArdour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work = fs::path(ZEK_PRODUCT_ARDOUR_WORK_DIR);
        fs::remove_all(work);
        home = work / "home";
        fs::create_directories(home / ".vst3");
        fs::create_directories(home / ".config" / "ardour7" / "scripts");
        fs::create_directories(home / ".cache");
        fs::create_directories(home / ".local" / "share");
        bundle = home / ".vst3" / "LMN-226.vst3";
        fs::copy(ZEK_PRODUCT_BUNDLE, bundle, fs::copy_options::recursive);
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
                       quote((fs::path(ZEK_PRODUCT_ARDOUR_SCRIPTS_DIR) / script).string()),
                   sessionEnvironment);
    }

    fs::path work;
    fs::path home;
    fs::path bundle;
    std::map<std::string, std::string> environment;
};

} // namespace

TEST_F(ProductArdour, ScannerListsTheProductWithItsBuses)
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
             "uid=\"5C5B92D6170E48C595A1CC14FCC4AC70\" name=\"LMN-226\" vendor=\"Zekoran\"",
             "category=\"Fx|Tools\"",
             "n_inputs=\"2\" n_outputs=\"2\" n_aux_inputs=\"2\" n_aux_outputs=\"0\"",
         })
    {
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
    }
}

TEST_F(ProductArdour, DefaultRendersUnchangedAndSavedValuesReloadInANewProcess)
{
    ASSERT_TRUE(fs::exists(kArdourLua)) << "Ardour 7 is not installed (apt-get install ardour)";
    // Ardour loads VST3 plug-ins from its scan cache: scan first, as its own start-up scan would.
    const RunResult scanned = scan();
    ASSERT_EQ(scanned.status, 0) << scanned.output;

    const RunResult saving = session("save_product.lua");
    const SessionRun saved = parseRun(saving.output);
    ASSERT_TRUE(saved.done) << saving.output;
    const RunResult loading = session("load_product.lua");
    const SessionRun loaded = parseRun(loading.output);
    ASSERT_TRUE(loaded.done) << loading.output;

    // The default program passes the generator's signal through: one contiguous window of it on both
    // channels (the generator runs freely, so the window starts at some phase), sample for sample.
    ASSERT_EQ(saved.renders.count("default"), 1u) << saving.output;
    std::string error;
    const std::vector<float> left = readFloatWav(saved.renders.at("default")[0], error);
    ASSERT_EQ(left.size(), size_t(kFrames)) << error;
    const std::vector<float> right = readFloatWav(saved.renders.at("default")[1], error);
    ASSERT_EQ(right.size(), size_t(kFrames)) << error;
    const int phase = (static_cast<int>(left[0] * 4096.0f) + 2048 + kPeriod) % kPeriod;
    for (int i = 0; i < kFrames; ++i)
    {
        const int m = (phase + i) % kPeriod;
        ASSERT_TRUE(sameSample(left[size_t(i)], signalSample(0, m)))
            << "left " << i << " " << left[size_t(i)];
        ASSERT_TRUE(sameSample(right[size_t(i)], signalSample(1, m)))
            << "right " << i << " " << right[size_t(i)];
    }

    // The session carries the module's state chunk ("aprs" behind Ardour's own header, base64).
    std::ifstream file(work / "session" / "zekproduct.ardour");
    const std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(xml.find("YXBycz"), std::string::npos);

    ASSERT_GE(saved.params.size(), 15u) << saving.output;
    // Ardour keeps the values as 32-bit floats.
    EXPECT_NEAR(std::stod(saved.params.at(6)), 0.525, 1e-6);
    EXPECT_NEAR(std::stod(saved.params.at(11)), 1.0, 1e-6);
    EXPECT_NEAR(std::stod(saved.params.at(14)), 0.75, 1e-6);
    EXPECT_EQ(loaded.params, saved.params);
}
