// The scaffolding shared by the tests that drive Ardour 7 headless: a hermetic home for one VST3 bundle, its
// scan with Ardour's own scanner, ardour7-lua scripts run against it (with the shared session snippets of
// zek_session.lua), their findings parsed, and the rendered WAV files read; and Ardour's GUI started on a
// session under a given X display (ArdourGui), set up to start the dummy engine without asking.
//
// Hermetic: HOME and the XDG folders point into a work folder under the build tree, the bundle is copied to
// the folder Ardour scans ($HOME/.vst3), the test signal script to Ardour's script folder, and the work
// folder is removed when the host is destroyed (kept when ZEK_KEEP_ARDOUR is set, to look into a failed
// run). Each Ardour command is bounded to two minutes.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zek::test::ardour
{

namespace fs = std::filesystem;

using Environment = std::map<std::string, std::string>;
// Two channels of a render, left and right.
using StereoRender = std::array<std::vector<float>, 2>;

struct RunResult
{
    int status = -1;
    std::string output;
};

// What a script printed (see zek_session.lua): ZEK_PARAM, ZEK_VALUE, ZEK_RENDER and ZEK_DONE lines.
struct SessionRun
{
    std::map<int, std::string> params;
    std::map<std::string, std::string> values;
    std::map<std::string, std::array<fs::path, 2>> renders;
    bool done = false;
    std::string output;

    // The render of that label, both channels; empty channels and a reason in error when missing or
    // unreadable.
    StereoRender render(const std::string& label, std::string& error) const;
};

SessionRun parseRun(const std::string& output);

// Whether Ardour 7 (ardour7-lua and its VST3 scanner) is installed.
bool installed();
inline constexpr const char* kNotInstalled = "Ardour 7 is not installed (apt-get install ardour)";

class ArdourHost
{
public:
    // Makes the home under work (emptied first) with a copy of bundle, and Ardour's script folder with the
    // shared test signal and the given extra DSP scripts.
    ArdourHost(const fs::path& work, const fs::path& bundle, const std::vector<fs::path>& dspScripts = {});
    ~ArdourHost();
    ArdourHost(const ArdourHost&) = delete;
    ArdourHost& operator=(const ArdourHost&) = delete;

    // Ardour's VST3 scanner on the bundle, verbose; it also writes the scan cache a session loads from.
    RunResult scan() const;
    // Runs an ardour7-lua script with ZEK_SESSION_DIR (sessionDir()), ZEK_ARDOUR_SUPPORT (the shared
    // snippets' folder) and ZEK_FRAMES set, plus the extra variables.
    SessionRun runScript(const fs::path& script, int frames, const Environment& extra = {}) const;

    fs::path sessionDir() const { return work_ / "session"; }
    fs::path workDir() const { return work_; }
    // The text of a file of the session folder (the session file, say); empty when missing.
    std::string sessionFile(const std::string& name) const;

    // Makes Ardour's GUI start as a returning user on the dummy engine without a dialog: the first-run
    // marker, the engine state it starts from on its own, and no memory warning.
    void prepareGui() const;
    // Marks the plug-in's window of the named track (its first plug-in of that name) as open in the saved
    // session's GUI state (<Extra><UI>), with the plug-in's own editor: Ardour's GUI opens it when it
    // loads the session. False, with a reason, when the session file, the track or the plug-in is missing.
    bool openPluginWindowOnLoad(const std::string& session, const std::string& track,
                                const std::string& plugin, std::string& error) const;

    // The hermetic environment every Ardour process of this host runs with.
    const Environment& environment() const { return environment_; }

private:
    fs::path work_;
    fs::path home_;
    fs::path bundle_;
    Environment environment_;
};

// Ardour's GUI on one session, as its own process group with its output in a log file of the work folder.
// A GUI that is still running when this is destroyed is ended (SIGTERM, then SIGKILL).
class ArdourGui
{
public:
    // Starts "ardour --no-splash session" on the X display with the host's environment (no D-Bus session:
    // the GUI needs none).
    ArdourGui(const ArdourHost& host, const fs::path& session, const std::string& display);
    ~ArdourGui();
    ArdourGui(const ArdourGui&) = delete;
    ArdourGui& operator=(const ArdourGui&) = delete;

    bool started() const { return pid_ > 0; }
    // Whether the process has not ended yet.
    bool running();
    // Waits up to seconds for the end: its exit status, 128 + the signal that ended it, or -1 when it still
    // runs (then it is ended, and the result stays -1).
    int wait(int seconds);
    // What Ardour printed so far.
    std::string log() const;

private:
    void end();

    pid_t pid_ = -1;
    int status_ = -1;
    fs::path log_;
};

// The ways Ardour 7.3 is known to end by corrupting its own heap (glibc's aborts, or a fault), with or
// without this plug-in; the text of the first one the output shows, or empty.
std::string knownHostFault(const std::string& output);

// Reads a mono 32-bit float WAV file (plain or extensible format). Empty, with a reason, on any mismatch.
std::vector<float> readFloatWav(const fs::path& path, std::string& error);

// The test signal's sawtooth (zek_test_signal.lua with Tone at 0) on one channel at count m (0..4095):
// exact in 32-bit floats.
float sawtoothSample(int channel, int m);
inline constexpr int kSawtoothPeriod = 4096;
// The count m at which a left sawtooth sample is: its values are distinct over a period.
int sawtoothPhase(float left);

// Equal samples. The product's shipped options add anti-denormal noise below 2^-40 to the input, which a
// float keeps only where the signal is zero: there the noise is what comes out.
bool sameSample(float got, float expected);

} // namespace zek::test::ardour
