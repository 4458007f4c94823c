#include "CDSPBufferSource.h"

#include <cstdint>
#include <cstdlib>

namespace zek
{

namespace
{

class CDSPHeapBufferSource final : public CDSPBufferSource
{
public:
    void* allocateBuffer(size_t bytes) noexcept override
    {
        constexpr size_t kAlign = 64;
        if (bytes == 0 || bytes > SIZE_MAX - kAlign)
            return nullptr;
        // aligned_alloc wants a multiple of the alignment.
        return std::aligned_alloc(kAlign, (bytes + kAlign - 1) / kAlign * kAlign);
    }
    void releaseBuffer(void* block) noexcept override { std::free(block); }
};

// Constant-initialised and never destroyed, so static initialisers and exit handlers may use it too.
union CHeapSourceStorage
{
    constexpr CHeapSourceStorage() : source() {}
    ~CHeapSourceStorage() {}
    CDSPHeapBufferSource source;
};
constinit CHeapSourceStorage g_heapSource;

} // namespace

CDSPBufferSource& dspHeapBufferSource() noexcept
{
    return g_heapSource.source;
}

} // namespace zek
