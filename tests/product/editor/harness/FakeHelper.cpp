// A recording stand-in for the desktop helpers the editor starts (zenity, kdialog, xdg-open: links to this
// program under those names). Each call appends to the file named by ZEK_FAKE_LOG:
//   call <name>
//   arg <argument>          (one line per argument; a newline inside one shows as "\n")
//   fds <open descriptors>  (comma-separated)
//   end
// then prints ZEK_FAKE_REPLY (when set) on its output, sleeps ZEK_FAKE_SLEEP_MS milliseconds (when set) and
// exits with ZEK_FAKE_STATUS (0 when unset).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd"))
    {
        const int own = dirfd(dir);
        while (dirent* entry = readdir(dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            const int fd = std::atoi(entry->d_name);
            if (fd != own)
                fds.push_back(fd);
        }
        closedir(dir);
    }
    std::string record = "call ";
    const char* slash = std::strrchr(argv[0], '/');
    record += slash ? slash + 1 : argv[0];
    record += "\n";
    for (int i = 1; i < argc; ++i)
    {
        record += "arg ";
        for (const char* c = argv[i]; *c; ++c)
        {
            if (*c == '\n')
                record += "\\n";
            else
                record += *c;
        }
        record += "\n";
    }
    record += "fds ";
    std::sort(fds.begin(), fds.end());
    for (size_t i = 0; i < fds.size(); ++i)
    {
        if (i)
            record += ',';
        record += std::to_string(fds[i]);
    }
    record += "\nend\n";
    if (const char* log = std::getenv("ZEK_FAKE_LOG"))
        if (FILE* f = std::fopen(log, "a"))
        {
            std::fputs(record.c_str(), f);
            std::fclose(f);
        }
    if (const char* reply = std::getenv("ZEK_FAKE_REPLY"))
    {
        std::fputs(reply, stdout);
        std::fflush(stdout);
    }
    if (const char* sleepMs = std::getenv("ZEK_FAKE_SLEEP_MS"))
        usleep(useconds_t(std::atoi(sleepMs)) * 1000);
    const char* status = std::getenv("ZEK_FAKE_STATUS");
    return status ? std::atoi(status) : 0;
}
