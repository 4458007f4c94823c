// The bundle with damaged settings items: every item an instance reads at start, in each damaged form a disk
// or a user leaves behind, is logged and stands back for its default; the instance starts and renders the
// input after its latency.
#include "ProductHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace zek::test
{
namespace
{

namespace fs = std::filesystem;

// A settings folder of the test's own for the module's stores, the previous one restored afterwards.
class SettingsFolder
{
public:
    // The variable is set for the whole process, so an instance must be built while this object
    // lives to read its items from the folder.
    SettingsFolder()
    {
        std::string name = ::testing::TempDir() + "zek-product-settings-XXXXXX";
        // mkdtemp creates the folder and overwrites the six X in the string's own buffer, so the
        // name is final only after this call.
        EXPECT_NE(mkdtemp(name.data()), nullptr);
        m_root = name;
        // The old value is copied because the setenv below may invalidate the pointer that getenv
        // returned. The flag tells a variable that was unset from one that was set but empty.
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_old = old, m_hadOld = true;
        setenv("XDG_CONFIG_HOME", name.c_str(), 1);
    }
    ~SettingsFolder()
    {
        if (m_hadOld)
            setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor. A
        // symlink is removed as a link, its target left alone.
        fs::remove_all(m_root, ignored);
    }
    fs::path local() const { return m_root / "Zekoran" / "Audio Plug-Ins" / "LMN-226"; }
    fs::path group() const { return m_root / "Zekoran" / "Audio Plug-Ins"; }

private:
    fs::path m_root;
    std::string m_old;
    bool m_hadOld = false;
};

uint32_t adler32Of(const uint8_t* bytes, size_t count)
{
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < count; ++i)
    {
        // Reducing at every byte keeps both sums below 65521, so each fits its 16-bit half of the
        // result. For the bytes 200, 0, 0, 0, a becomes 201 and stays there while b goes 201, 402,
        // 603, 804, which gives 0x032400C9.
        a = (a + bytes[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A valid item head (tag, announced size, its checksum) whose compressed stream is cut off.
std::string cutItem(const char* tag)
{
    uint8_t head[12] = {};
    std::memcpy(head, tag, 4);
    head[4] = 200;
    // The checksum covers only the four size bytes, not the tag, and is stored lowest byte first:
    // C9 00 24 03.
    const uint32_t sum = adler32Of(head + 4, 4);
    for (int i = 0; i < 4; ++i)
        head[8 + i] = uint8_t(sum >> (8 * i));
    std::string bytes(reinterpret_cast<const char*>(head), sizeof head);
    bytes.append("\x78\x9c\x01", 3);
    return bytes;
}

// The order matters for reading failures: the trace prints the number, so form 4 is Fifo.
enum class Damage
{
    Empty,
    Cut,
    Random,
    Folder,
    Fifo,
    DeviceLink,
};

void damage(const fs::path& path, Damage kind, const char* tag)
{
    fs::create_directories(path.parent_path());
    switch (kind)
    {
        case Damage::Empty:
            writeBytes(path, "");
            break;
        case Damage::Cut:
            writeBytes(path, cutItem(tag));
            break;
        case Damage::Random:
        {
            std::string bytes;
            uint32_t x = 12345;
            for (int i = 0; i < 3000; ++i)
            {
                // The fixed start value gives the same 3000 bytes on every run. The top byte is
                // taken because the low bits of such a generator repeat after short periods.
                x = x * 1664525u + 1013904223u;
                bytes.push_back(char(x >> 24));
            }
            writeBytes(path, bytes);
            break;
        }
        case Damage::Folder:
            fs::create_directories(path);
            break;
        case Damage::Fifo:
            // Opening a FIFO for reading blocks until a writer appears, and none ever does here,
            // so a plain open would hang the test.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case Damage::DeviceLink:
            // This device never reports an end, so a reader that waits for end of file would never
            // finish.
            fs::create_symlink("/dev/zero", path);
            break;
    }
}

TEST(ProductSettings, EachDamagedItemLeavesAnInstanceThatStartsAndRenders)
{
    struct Item
    {
        const char* name;
        const char* tag;
        bool group;
    };
    const Item items[] = {
        {"corrscale-presets", "alst", false},
        {"default-preset", "aprs", false},
        {"ccmap", "adat", false},
        {"ui-scale", "dstr", false},
        {"force-auto-oversampling", "dstr", false},
        {"oversampling-level", "dstr", true},
    };
    const Damage forms[] = {Damage::Empty,  Damage::Cut,  Damage::Random,
                            Damage::Folder, Damage::Fifo, Damage::DeviceLink};
    const Stereo in = noise(2, 8192, 3);
    for (const Item& item : items)
        for (const Damage form : forms)
        {
            SCOPED_TRACE(std::string(item.name) + " form " + std::to_string(int(form)));
            // Declared before the host, so that the host is destroyed first, while its settings
            // folder still exists.
            SettingsFolder folder;
            damage((item.group ? folder.group() : folder.local()) / item.name, form, item.tag);
            ProductHost host;
            ASSERT_TRUE(host.ready());
            ASSERT_EQ(host.controller()->getParameterCount(), 16);
            const Stereo out = host.render(in, 48000.0, {512});
            const int latency = int(host.reportedLatency());
            EXPECT_EQ(latency, 2289);
            for (int c = 0; c < 2; ++c)
                EXPECT_LE(shiftedDifference(in[size_t(c)], out[size_t(c)], latency), 1e-7) << c;
        }
}

} // namespace
} // namespace zek::test
