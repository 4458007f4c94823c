// Reads and writes items of the local settings store in a process of its own, for the settings tests:
//   read <name>                 prints the item's string (or "<default>")
//   write <name> <text>         writes the string; prints "written" or "failed"
//   write-limited <name> <n>    writes n bytes (tag "adat") with the file size limited to 64 bytes;
//                               prints "written" or "failed"
#include "CAppData.h"
#include "CMemPool.h"
#include "CoreTextGlobals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

using namespace zek;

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
    return 2;
}
