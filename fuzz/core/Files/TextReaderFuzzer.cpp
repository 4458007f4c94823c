// Fuzzes the text reader's character and token levels on arbitrary bytes in all four encodings: the first
// byte picks the encoding, raw mode and the token mix; every call must end with a character, the end of
// the data or an error record, never a hang or a read outside the data.
#include "CErrorRecord.h"
#include "CString.h"
#include "CTextReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const uint8_t control = data[0];
    zek::CTextReader reader;
    if (zek::CErrorRecord* err =
            reader.openBytes(data + 1, int32_t(size - 1), "fuzz.txt", (control & 4) != 0, control & 3))
    {
        zek::freeError(err);
        return 0;
    }
    if (control & 8)
        reader.setNewlineSkipping(false, false);

    // Every token call either consumes a character or ends; a bounded number of calls covers the data.
    const size_t limit = 4 * size + 16;
    zek::CString text;
    for (size_t step = 0; step < limit; ++step)
    {
        zek::CErrorRecord* err = nullptr;
        zek::char32 c = 0;
        switch ((control >> 4) % 4 == 3 ? step % 3 : (control >> 4) % 4)
        {
            case 0:
                err = reader.readChar(c);
                if (!err && c == 0)
                    return 0;
                break;
            case 1:
                err = reader.parseId(text, nullptr, '-', '.');
                break;
            default:
                err = reader.parseStr(text, nullptr, true);
                if (!err && text.isEmpty())
                    err = reader.readChar(c); // a bare word may be empty: move on by one character
                break;
        }
        zek::freeError(err);
        if (reader.getChar() == 0)
            return 0;
    }
    return 0;
}
