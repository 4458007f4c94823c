// A new folder of the test program's own, inside its temporary folder (::testing::TempDir(): TEST_TMPDIR, the
// program's folder in the build tree, never a shared name in the machine's /tmp), removed with everything in
// it when the object goes. A fixture that keeps its folder for the whole program holds it in a static object.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace zek::test
{

class ScratchFolder
{
public:
    // prefix: the start of the folder's name ("zek-dsp-data"); the rest is made unique. path() is empty when
    // the folder could not be made.
    explicit ScratchFolder(const std::string& prefix)
    {
        std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchFolder()
    {
        if (m_path.empty())
            return;
        std::error_code ignored;
        // A test may leave a folder it closed to itself: opened again so that everything in it goes.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 m_path, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const noexcept { return m_path; }
    const char* c_str() const noexcept { return m_path.c_str(); }

private:
    std::string m_path;
};

} // namespace zek::test
