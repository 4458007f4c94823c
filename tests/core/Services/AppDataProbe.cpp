// Reads and writes items of the local settings store in a process of its own, for the settings tests:
//   read <name>                 prints the item's string (or "<default>")
//   read-list <name>            prints the list item's bytes (tag "alst") as they are
//   write <name> <text>         writes the string; prints "written" or "failed"
//   write-limited <name> <n>    writes n bytes (tag "adat") with the file size limited to 64 bytes;
//                               prints "written" or "failed"
//   edit-loop <name> <who> <n> <gapMs>
//                               n edits of the list item (tag "alst"), each appending "<who>-<i>;", a random
//                               pause of up to gapMs between them; prints "saved <who>-<i>" or "refused
//                               <text>" for each, at once
#include "CAppData.h"
#include "CMemPool.h"
#include "CoreTextGlobals.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace zek;

namespace
{
struct AppendEdit final : CAppDataEdit
{
    std::string text;
    CErrorRecord* apply(CBuffer<uint8_t>& bytes, CAppDataRead, bool&) noexcept override
    {
        CBuffer<uint8_t> more;
        if (!more.setCapacity(bytes.capacity() + int32_t(text.size())))
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_AppDataProbe_NoMemory Out of memory.");
        if (bytes.capacity() > 0)
            std::memcpy(more.data(), bytes.data(), size_t(bytes.capacity()));
        std::memcpy(more.data() + bytes.capacity(), text.data(), text.size());
        bytes = static_cast<CBuffer<uint8_t>&&>(more);
        return nullptr;
    }
};

int editLoop(CAppData& store, const CString& name, const char* who, int count, int gapMs)
{
    unsigned x = unsigned(getpid());
    for (int i = 0; i < count; ++i)
    {
        AppendEdit edit;
        edit.text = std::string(who) + "-" + std::to_string(i) + ";";
        CString keptAs;
        CErrorRecord* err = store.editItem(name, kAppDataTagList, edit, nullptr, keptAs);
        if (err)
        {
            CString text = CErrorRecord::joinLines(err).toNarrow();
            std::printf("refused %s\n", text.narrowText());
            freeError(err);
        }
        else
            std::printf("saved %s-%d\n", who, i);
        std::fflush(stdout);
        x = x * 1103515245u + 12345u;
        if (gapMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds((x >> 16) % unsigned(gapMs + 1)));
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    poolInit();
    initCoreTextGlobals();
    if (argc < 3)
        return 2;
    const CString name(argv[2]);
    CAppDataLocal store(CString("Zekoran"), CString("Audio Plug-Ins"), CString("LMN-226"));
    if (!std::strcmp(argv[1], "read"))
    {
        CString text;
        CAppData::getString(text, &store, name, CString("<default>"));
        CString narrow = text.toNarrow();
        std::printf("%s\n", narrow.narrowText());
        return 0;
    }
    if (!std::strcmp(argv[1], "read-list"))
    {
        CBuffer<uint8_t> bytes;
        store.readData(name, bytes, kAppDataTagList, false);
        std::fwrite(bytes.data(), 1, size_t(bytes.capacity()), stdout);
        std::printf("\n");
        return 0;
    }
    if (!std::strcmp(argv[1], "write") && argc >= 4)
    {
        bool ok = CAppData::setString(&store, name, CString(argv[3]), nullptr);
        std::printf("%s\n", ok ? "written" : "failed");
        return 0;
    }
    if (!std::strcmp(argv[1], "write-limited") && argc >= 4)
    {
        int n = std::atoi(argv[3]);
        CBuffer<uint8_t> data;
        if (n < 0 || !data.setCapacity(n))
            return 2;
        uint32_t x = 12345;
        for (int i = 0; i < n; ++i)
        {
            x = x * 1103515245u + 12345u;
            data[i] = uint8_t(x >> 24);
        }
        // A write past the limit then fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        bool ok = store.writeData(name, data, nullptr, kAppDataTagData);
        std::printf("%s\n", ok ? "written" : "failed");
        return 0;
    }
    if (!std::strcmp(argv[1], "edit-loop") && argc >= 6)
        return editLoop(store, name, argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    return 2;
}
