// The palette's readers of a user's settings items on arbitrary bytes: the cache ("ui-palette-cache"), the
// stored palette value ("uicolor-palette") and one colour record, on the bytes themselves and, for the
// first two, on what they decode to as a stored item. A cache that is accepted must write back, read again
// and write again to the same bytes; a colour record likewise.
#include "CAppData.h"
#include "CConsole.h"
#include "CDynamicColorData.h"
#include "CDynamicPalette.h"
#include "CErrorRecord.h"
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

using namespace zek;

class CSilentConsole : public CConsole
{
public:
    void clear() override {}
    void print(const char*) override {}
};

bool sameBytes(const CBuffer<uint8_t>& a, const CBuffer<uint8_t>& b)
{
    return a.capacity() == b.capacity() && std::memcmp(a.data(), b.data(), size_t(a.capacity())) == 0;
}

void readCache(const CBuffer<uint8_t>& bytes)
{
    auto* palette = new CDynamicPalette();
    if (CErrorRecord* err = palette->readCache(bytes))
    {
        freeError(err);
        delete palette;
        return;
    }
    CBuffer<uint8_t> first;
    CBuffer<uint8_t> second;
    if (palette->writeCache(first))
    {
        auto* again = new CDynamicPalette();
        if (CErrorRecord* err = again->readCache(first))
        {
            freeError(err);
            std::abort();
        }
        if (again->writeCache(second) && !sameBytes(first, second))
            std::abort();
        delete again;
    }
    delete palette;
}

void applyValue(const CBuffer<uint8_t>& bytes)
{
    auto* palette = new CDynamicPalette();
    freeError(palette->applyValue(bytes.data(), bytes.capacity()));
    delete palette;
}

void readColourData(const uint8_t* data, int32_t size)
{
    CMemoryReaderStatic in(data, size);
    CDynamicColorData record(1, false);
    if (CErrorRecord* err = record.read(in))
    {
        freeError(err);
        return;
    }
    CWriteSeqBuffer out;
    CBuffer<uint8_t> first;
    if (CErrorRecord* err = record.write(out))
    {
        freeError(err);
        return;
    }
    freeError(out.detachData(first));
    CMemoryReaderStatic back(first.data(), first.capacity());
    CDynamicColorData again(1, false);
    if (CErrorRecord* err = again.read(back))
    {
        freeError(err);
        std::abort();
    }
    CWriteSeqBuffer out2;
    CBuffer<uint8_t> second;
    freeError(again.write(out2));
    freeError(out2.detachData(second));
    if (!sameBytes(first, second))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CSilentConsole console;
    CConsole::registerConsole(&console);
    if (size < 1 || size > (1 << 20))
        return 0;
    const auto count = int32_t(size);
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(count);
    std::memcpy(bytes.data(), data, size);
    readCache(bytes);
    applyValue(bytes);
    readColourData(data, count);
    // The same readers behind the settings store's item decoding.
    CBuffer<uint8_t> decoded;
    if (CErrorRecord* err = CAppData::decodeItem(data, count, decoded, kAppDataTagData))
    {
        freeError(err);
        return 0;
    }
    readCache(decoded);
    applyValue(decoded);
    return 0;
}
