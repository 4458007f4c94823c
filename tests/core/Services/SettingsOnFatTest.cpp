// Settings stores on a FAT file system, which keeps no modes (every file shows the mode the mount gives, and
// a change of mode fails or is not kept): items are written, replaced, edited under the folder's lock and
// saved together. The image is made with mkfs.vfat and mounted through the FUSE driver fusefat (no kernel FAT
// needed); the test says why it is skipped where either is missing or the mount is refused.
#include "CAppData.h"
#include "ServicesTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zek;
using namespace zek::test;

namespace
{
std::string bytesOf(const CBuffer<uint8_t>& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), static_cast<size_t>(b.capacity()));
}

CBuffer<uint8_t> bufferOf(const std::string& s)
{
    CBuffer<uint8_t> b;
    b.setCapacity(static_cast<int>(s.size()));
    if (!s.empty())
        std::memcpy(b.data(), s.data(), s.size());
    return b;
}

// Runs a program and its arguments, quietly; true when it exits 0.
bool run(std::vector<std::string> args)
{
    const pid_t child = fork();
    if (child == 0)
    {
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A FAT image mounted at a folder for the object's lifetime; why not, when it could not be.
class FatMount
{
public:
    FatMount(const std::string& image, const std::string& folder) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        struct stat above
        {
        };
        if (!run({"mkfs.vfat", "-C", image, "8192"}))
            why = "mkfs.vfat (dosfstools) is missing or failed";
        else if (!run({"fusefat", "-o", "rw+", image, folder}))
            why = "fusefat is missing or the mount was refused";
        else if (stat(std::filesystem::path(folder).parent_path().c_str(), &above) != 0 ||
                 stat(folder.c_str(), &m_root) != 0 || m_root.st_dev == above.st_dev)
            why = "the FAT image did not appear at its folder";
        else
            mounted = true;
    }
    ~FatMount()
    {
        if (mounted)
            (void)run({"fusermount", "-u", m_folder});
    }
    bool mounted = false;
    std::string why;

private:
    std::string m_folder;
    struct stat m_root
    {
    };
};

struct AppendEdit final : CAppDataEdit
{
    explicit AppendEdit(std::string more) : text(std::move(more)) {}
    CErrorRecord* apply(CBuffer<uint8_t>& bytes, CAppDataRead, bool&) noexcept override
    {
        bytes = bufferOf(bytesOf(bytes) + text);
        return nullptr;
    }
    std::string text;
};

class SettingsOnFat : public ServicesFixture
{
protected:
    CAppDataLocal* newLocal()
    {
        return new CAppDataLocal(CString("Zekoran"), CString("Audio Plug-Ins"), CString("LMN-226"));
    }
    std::string read(CAppData& store, const char* name, uint32_t tag)
    {
        CBuffer<uint8_t> out;
        store.readData(CString(name), out, tag, true);
        return bytesOf(out);
    }
};
} // namespace

// Every kind of save of a store whose folder is on FAT: a first write, its replacement, edits of a list under
// the lock (the lock file the store makes there, then the same file again), and items saved together; what a
// new store reads back is what was saved.
TEST_F(SettingsOnFat, EverySaveKindIsSavedWhereNoModesAreKept)
{
    FatMount fat(home.temp.path + "/fat.img", home.config);
    if (!fat.mounted)
        GTEST_SKIP() << fat.why;
    {
        std::unique_ptr<CAppDataLocal> store(newLocal());
        EXPECT_EQ(errText(store->writeItem(CString("scheme"), bufferOf("one"), nullptr, kAppDataTagData)),
                  "");
        EXPECT_EQ(errText(store->writeItem(CString("scheme"), bufferOf("two"), nullptr, kAppDataTagData)),
                  "");
        for (const char* more : {"a", "b", "c"})
        {
            AppendEdit edit(more);
            CString keptAs;
            EXPECT_EQ(errText(store->editItem(CString("banks"), kAppDataTagList, edit, nullptr, keptAs)), "");
        }
        const CBuffer<uint8_t> first = bufferOf("x");
        const CBuffer<uint8_t> second = bufferOf("y");
        const CAppDataWrite items[] = {{CString("pair-1"), &first, kAppDataTagData},
                                       {CString("pair-2"), &second, kAppDataTagData}};
        EXPECT_EQ(errText(store->writeItems(items, 2, nullptr)), "");
    }
    std::unique_ptr<CAppDataLocal> after(newLocal());
    EXPECT_EQ(read(*after, "scheme", kAppDataTagData), "two");
    EXPECT_EQ(read(*after, "banks", kAppDataTagList), "abc");
    EXPECT_EQ(read(*after, "pair-1", kAppDataTagData), "x");
    EXPECT_EQ(read(*after, "pair-2", kAppDataTagData), "y");
    EXPECT_TRUE(
        std::filesystem::exists(home.config + "/Zekoran/Audio Plug-Ins/LMN-226/" + CAppData::kLockFileName));
}
