/*
 * Builds a throwaway home for Ardour and runs its command-line tools and its GUI there. The
 * ArdourHost constructor lays out the folders and the environment; scan() and runScript() hand a
 * quoted command line to run(), and parseRun() sorts what a script printed into a SessionRun,
 * whose render() opens the WAV files only when asked. For the GUI, a saved session must exist
 * before openPluginWindowOnLoad() edits it, and both that and prepareGui() must come before
 * ArdourGui forks the process. The host has to outlive the GUI and any reading of files in the
 * work folder, because its destructor removes them.
 */
#include "ArdourHost.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zek::test::ardour
{
namespace
{

const fs::path kArdourLua = "/usr/bin/ardour7-lua";
const fs::path kArdourLibraries = "/usr/lib/ardour7";
const fs::path kScanner = kArdourLibraries / "ardour-vst3-scanner";
const fs::path kArdourGui = "/usr/bin/ardour";

// The GUI's start without questions: the dummy engine (48 kHz, silent), started on its own.
constexpr const char* kGuiConfig = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="discover-plugins-on-start" value="0"/>
  </Config>
  <Extra><AudioMIDISetup><EngineStates>
    <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device=""
      sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input=""
      lm-output="" active="1" use-buffered-io="0" midi-option="No MIDI I/O" lru="1"><MIDIDevices/></State>
  </EngineStates></AudioMIDISetup></Extra>
</Ardour>
)xml";

// A missing file gives an empty string, not an error: the iterator of a stream that failed to open
// equals the end iterator at once.
std::string readText(const fs::path& path)
{
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The value of attribute name in the XML start tag that begins at tag; empty when absent.
std::string attribute(const std::string& xml, size_t tag, const std::string& name)
{
    const size_t end = xml.find('>', tag);
    // The leading space makes the whole name match, so that id is not found inside a longer name
    // such as group-id. The value comes back as written in the file, with XML entities left
    // undecoded.
    const std::string key = " " + name + "=\"";
    const size_t at = xml.find(key, tag);
    if (at == std::string::npos || at > end)
        return {};
    const size_t value = at + key.size();
    return xml.substr(value, xml.find('"', value) - value);
}

// The start of the first tag "<element" at or after from whose attribute name is value; npos when none.
size_t findTag(const std::string& xml, const std::string& element, const std::string& name,
               const std::string& value, size_t from)
{
    // The space after the element keeps "<Route " from matching a longer element name that starts
    // the same way.
    for (size_t at = xml.find("<" + element + " ", from); at != std::string::npos;
         at = xml.find("<" + element + " ", at + 1))
    {
        if (attribute(xml, at, name) == value)
            return at;
    }
    return std::string::npos;
}
const fs::path kSupportDir = ZEK_ARDOUR_SUPPORT_DIR;

// Makes one shell word of any text: each single quote closes the quoted part, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs a command with only the given environment (plus PATH), standard error folded into the output.
RunResult run(const std::string& command, const Environment& environment)
{
    // Values are quoted but names are not, so a name must be a plain shell identifier. Standard
    // input comes from /dev/null further down, so a command that prompts meets the end of file and
    // does not wait.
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
    // The pipe is drained to its end before pclose(), since a child with much to print would
    // otherwise block on a full pipe while being waited for.
    while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    {
        result.output.append(buffer.data(), count);
    }
    const int status = pclose(pipe);
    // A command stopped by the time limit shows here as 124, the exit status of timeout. The value
    // is -1 when the shell itself was ended by a signal.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

// The GUI's program is not checked here; if it is absent, ArdourGui still forks and its process
// ends with status 127.
bool installed()
{
    return fs::exists(kArdourLua) && fs::exists(kScanner);
}

StereoRender SessionRun::render(const std::string& label, std::string& error) const
{
    const auto found = renders.find(label);
    if (found == renders.end())
    {
        error = "no render " + label;
        return {};
    }
    StereoRender channels;
    for (size_t channel = 0; channel < 2; ++channel)
    {
        channels[channel] = readFloatWav(found->second[channel], error);
        if (channels[channel].empty())
        {
            // Puts the place before the reason, as in "dry channel 1: no data chunk". One bad
            // channel drops both, so a caller never gets half a render.
            std::string reason = label;
            reason += " channel ";
            reason += std::to_string(channel);
            reason += ": ";
            reason += error;
            error = reason;
            return {};
        }
    }
    return channels;
}

// Lines with other tags are skipped, so Ardour's own messages may stand between the findings, and
// a line with missing fields is dropped. When a key comes twice, the later line wins.
SessionRun parseRun(const std::string& output)
{
    SessionRun parsed;
    parsed.output = output;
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
        else if (tag == "ZEK_VALUE")
        {
            std::string key, value;
            if (fields >> key)
            {
                // Takes the rest of the line, spaces included: "ZEK_VALUE tempo 120 bpm" stores
                // "120 bpm" under tempo. A key with nothing after it stores an empty string.
                std::getline(fields >> std::ws, value);
                parsed.values[key] = value;
            }
        }
        else if (tag == "ZEK_RENDER")
        {
            std::string label, path;
            int channel = -1;
            // Label and path each end at white space, so neither may contain any. If only one
            // channel is printed, the other path stays empty and render() reports it as
            // unreadable.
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

ArdourHost::ArdourHost(const fs::path& work, const fs::path& bundle, const std::vector<fs::path>& dspScripts)
    : work_(work), home_(work / "home")
{
    // The work folder is emptied before anything is copied, so neither the bundle nor the scripts
    // may lie inside it. These calls throw on failure, and the destructor does not run for a host
    // whose constructor threw.
    fs::remove_all(work_);
    fs::create_directories(home_ / ".vst3");
    const fs::path scripts = home_ / ".config" / "ardour7" / "scripts";
    fs::create_directories(scripts);
    fs::create_directories(home_ / ".cache");
    fs::create_directories(home_ / ".local" / "share");
    // The path must not end in a slash, since filename() would then be empty and the bundle's
    // folder would lose its name.
    bundle_ = home_ / ".vst3" / bundle.filename();
    fs::copy(bundle, bundle_, fs::copy_options::recursive);
    // Ardour trusts a scan cache only when it is newer than the module, and the scanner stamps the cache with
    // whole seconds: date the copied files back so that a fresh cache always is.
    const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    // This must follow the copy, which gives the files new times. The iterator leaves out the
    // bundle folder itself, so that one is dated separately afterwards.
    for (const auto& entry : fs::recursive_directory_iterator(bundle_))
    {
        fs::last_write_time(entry.path(), past);
    }
    fs::last_write_time(bundle_, past);
    fs::copy_file(kSupportDir / "zek_test_signal.lua", scripts / "zek_test_signal.lua");
    for (const fs::path& script : dspScripts)
    {
        // copy_file() refuses to overwrite: two scripts with the same file name, or one named like
        // the test signal, make the constructor throw.
        fs::copy_file(script, scripts / script.filename());
    }
    environment_ = {{"HOME", home_.string()},
                    {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                    {"XDG_CACHE_HOME", (home_ / ".cache").string()},
                    {"XDG_DATA_HOME", (home_ / ".local" / "share").string()},
                    {"XDG_RUNTIME_DIR", work_.string()}};
}

ArdourHost::~ArdourHost()
{
    // ZEK_KEEP_ARDOUR (any value) keeps the work folder for a look at a failed run: its sessions, renders,
    // exports and Ardour's home stay until the next run empties them.
    if (std::getenv("ZEK_KEEP_ARDOUR"))
        return;
    std::error_code ignored;
    fs::remove_all(work_, ignored);
}

RunResult ArdourHost::scan() const
{
    // Works on a copy, so that the library path reaches the scanner alone and not the scripts or
    // the GUI.
    auto environment = environment_;
    environment["LD_LIBRARY_PATH"] = kArdourLibraries.string();
    return run(quote(kScanner.string()) + " -f -v " + quote(bundle_.string()), environment);
}

SessionRun ArdourHost::runScript(const fs::path& script, int frames, const Environment& extra) const
{
    auto environment = environment_;
    environment["ZEK_SESSION_DIR"] = sessionDir().string();
    environment["ZEK_ARDOUR_SUPPORT"] = kSupportDir.string();
    environment["ZEK_FRAMES"] = std::to_string(frames);
    // The extra variables are applied last and so can replace any of those set above.
    for (const auto& [name, value] : extra)
    {
        environment[name] = value;
    }
    // The exit status is dropped here: whether the script reached its end shows only in
    // SessionRun::done.
    const RunResult result = run(quote(kArdourLua.string()) + " " + quote(script.string()), environment);
    return parseRun(result.output);
}

std::string ArdourHost::sessionFile(const std::string& name) const
{
    return readText(sessionDir() / name);
}

void ArdourHost::prepareGui() const
{
    const fs::path config = home_ / ".config" / "ardour7";
    std::ofstream(config / ".a7").flush();
    std::ofstream(config / "config") << kGuiConfig;
    std::ofstream(config / "instant.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<instant><no-memory-warning/></instant>\n";
}

bool ArdourHost::openPluginWindowOnLoad(const std::string& session, const std::string& track,
                                        const std::string& plugin, std::string& error) const
{
    const fs::path path = sessionDir() / (session + ".ardour");
    std::string xml = readText(path);
    const size_t route = findTag(xml, "Route", "name", track, 0);
    const size_t processor =
        route == std::string::npos ? route : findTag(xml, "Processor", "name", plugin, route);
    // The state goes in just before the last closing tag, which makes it a child of the session's
    // root element. A missing session file reads as empty text and is reported by the check below.
    const size_t end = xml.rfind("</Session>");
    if (xml.empty() || route == std::string::npos || processor == std::string::npos ||
        end == std::string::npos)
    {
        error = "no plug-in " + plugin + " on a track " + track + " in " + path.string();
        return false;
    }
    // A second block is not merged into an existing one, so this works once per session file; a
    // second call for another window is refused.
    if (xml.find("<Extra>") != std::string::npos)
    {
        error = "the session already holds GUI state: " + path.string();
        return false;
    }
    // The GUI names a processor's window "P-<route id>-<processor id>".
    const std::string window = "P-" + attribute(xml, route, "id") + "-" + attribute(xml, processor, "id");
    // With route id 120 and processor id 135 the window is named P-120-135. The position found
    // earlier still holds because the text has not changed since.
    xml.insert(end,
               "  <Extra><UI><Window name=\"" + window + "\" visible=\"1\" custom-ui=\"1\"/></UI></Extra>\n");
    std::ofstream(path) << xml;
    return true;
}

ArdourGui::ArdourGui(const ArdourHost& host, const fs::path& session, const std::string& display)
    : log_(host.workDir() / "ardour-gui.log")
{
    std::vector<std::string> variables = {"PATH=/usr/bin:/bin", "DISPLAY=" + display};
    for (const auto& [name, value] : host.environment())
    {
        variables.push_back(name);
        variables.back() += "=";
        variables.back() += value;
    }
    std::vector<std::string> arguments = {kArdourGui.string(), "--no-splash", session.string()};
    // Everything the child needs is made before the fork: it only redirects and executes.
    std::vector<char*> environment;
    // The pointers refer into the strings of variables and arguments, so neither vector may change
    // from here until execve() has run.
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Close-on-exec keeps these two descriptors out of Ardour; the copies that dup2() makes on 0,
    // 1 and 2 do not inherit the flag and stay open.
    const int output = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0)
    {
        return;
    }
    pid_ = fork();
    if (pid_ == 0)
    {
        // The child leads its own group, so that end() can signal it together with whatever it
        // starts, without touching the test program.
        setpgid(0, 0);
        dup2(input, 0);
        dup2(output, 1);
        dup2(output, 2);
        execve(argv[0], argv.data(), environment.data());
        // Reached only when execve() fails. _exit() skips the exit handlers and buffered output
        // that the child inherited from the test program.
        _exit(127);
    }
    if (pid_ > 0)
    {
        setpgid(pid_, pid_); // either side may run first
    }
    ::close(output);
    ::close(input);
}

ArdourGui::~ArdourGui()
{
    if (running())
    {
        end();
    }
}

// Collects the process's status at most once: after that status_ is no longer -1 and the pid is
// not waited for again. An end by signal 11 is stored as 139.
bool ArdourGui::running()
{
    if (pid_ <= 0 || status_ != -1)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

// Polls every 100 ms, so the end is noticed with up to that delay. A GUI that never started also
// gives -1, at once; started() tells the two apart.
int ArdourGui::wait(int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (running())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            end();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return status_;
}

// Call this only after running() has returned true: with pid_ still at -1, the negated value would
// address process 1 and not a group.
void ArdourGui::end()
{
    // The whole group: Ardour and any scanner it started.
    kill(-pid_, SIGTERM);
    // Allows about five seconds (50 times 100 ms) for an orderly end; running() also collects the
    // process if it goes in that time.
    for (int i = 0; i < 50 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (running())
    {
        kill(-pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    status_ = -2; // ended here: no status of its own
}

std::string ArdourGui::log() const
{
    return readText(log_);
}

std::string knownHostFault(const std::string& output)
{
    // The order of this list decides, not the order in the output, and the list's own text is
    // returned: "free(): invalid pointer" gives "free(): ".
    for (const char* fault : {"free(): ", "double free or corruption",
                              "malloc(): ", "munmap_chunk(): ", "corrupted size", "Segmentation fault"})
        if (output.find(fault) != std::string::npos)
            return fault;
    return {};
}

std::vector<float> readFloatWav(const fs::path& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Builds the number from its low byte up, whatever the host's byte order. The unsigned casts
    // stop bytes from 0x80 on from being sign-extended. Neither helper checks bounds, so the
    // callers must know that the bytes exist.
    auto u16 = [&](size_t at)
    {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = "not a RIFF/WAVE file: " + path.string();
        return {};
    }
    bool isFloatMono = false;
    // Walks the chunks after the 12-byte header; the loop condition guarantees the eight bytes of
    // name and size that each step reads.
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
            // The extensible form holds the real format code in the two bytes at offset 24, hence
            // the minimum size of 26 before they are read.
            const bool floatFormat = format == 3 || (format == 0xFFFE && size >= 26 && u16(body + 24) == 3);
            isFloatMono = floatFormat && u16(body + 2) == 1 && u16(body + 14) == 32;
        }
        else if (std::memcmp(bytes.data() + at, "data", 4) == 0)
        {
            // The format chunk has to come before the data; a file with the data first is refused
            // as well.
            if (!isFloatMono)
            {
                error = "not mono 32-bit float";
                return {};
            }
            // The division drops an incomplete sample at the end. The bytes are copied because
            // their position in the file need not be aligned for a float.
            std::vector<float> samples(size / sizeof(float));
            std::memcpy(samples.data(), bytes.data() + body, samples.size() * sizeof(float));
            return samples;
        }
        // Chunks start at even offsets: one of size 5 whose body is at 20 is followed by a pad
        // byte, and the next begins at 26.
        at = body + size + (size & 1);
    }
    error = "no data chunk";
    return {};
}

// The left channel rises from -0.5 at m = 0 through zero at 2048; the right falls from 0.5 to
// 1/8192 at 4095 and never reaches zero.
float sawtoothSample(int channel, int m)
{
    return channel == 0 ? static_cast<float>((m - 2048) / 4096.0)
                        : static_cast<float>((2048 - m) / 8192.0 + 0.25);
}

// Undoes the left formula: -0.5 gives -2048 + 2048 + 4096 = 4096, which wraps to 0, and 0 gives
// 2048. The added period keeps the remainder from going negative for samples slightly below the
// range.
int sawtoothPhase(float left)
{
    return (static_cast<int>(std::lround(left * 4096.0f)) + 2048 + kSawtoothPeriod) % kSawtoothPeriod;
}

// Samples other than zero must match exactly: the left channel's smallest step, 2^-12, has
// neighbouring floats about 2^-35 apart, so noise below 2^-40 is rounded away.
bool sameSample(float got, float expected)
{
    return expected == 0.0f ? std::fabs(got) < 0x1p-40f : got == expected;
}

} // namespace zek::test::ardour
