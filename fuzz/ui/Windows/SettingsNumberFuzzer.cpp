// The numbers the editor reads from the settings stores, on arbitrary bytes: as an item file's bytes (one
// zlib block of a stream string) and as the text itself. Each of the data set's numbers (the frame rate,
// the three precisions, the scale) takes the text only when it is a finite decimal number in its range,
// else its default; what the editor makes of the value taken is then finite and in bounds: the timers'
// interval, the drag, wheel and fine factors, the visual scale.
#include "CAppData.h"
#include "CAttrValue.h"
#include "CBuffer.h"
#include "CConsole.h"
#include "CGlobalSettings.h"
#include "CMemoryReader.h"
#include "CSharedAttribute.h"
#include "CString.h"
#include "CUpdateTimer.h"
#include "CWindowScale.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

using namespace zek;

class CSilentConsole : public CConsole
{
public:
    void clear() override {}
    void print(const char*) override {}
};

struct Number
{
    const char* item;
    const char* def;
    double min;
    double max;
    bool whole;
};

// The data set's ranges (Gfx/UserInterface.xml's "ui.global-data" and "ui.local-data").
const Number kNumbers[] = {
    {"frames-per-second", "40", 1.0, 1000.0, true},
    {"drag-precision", "0.8", 0.4, 1.0, false},
    {"mouse-wheel-precision", "0.5", 0.0, 1.0, false},
    {"shift-key-precision", "0.5", 0.0, 1.0, false},
    {"ui-scale", "1.0", 0.1, 10.0, false},
};

bool finitePositive(double v)
{
    return std::isfinite(v) && v > 0.0;
}

void readNumbers(const CString& stored)
{
    static CGlobalSettings settings;
    for (const Number& n : kNumbers)
    {
        const CString text =
            CSharedAttribute::takesNumber(stored, n.min, n.max, n.whole) ? stored : CString(n.def);
        bool ok = false;
        const double v = parseDouble(text, &ok);
        if (!ok || !std::isfinite(v) || v < n.min || v > n.max || (n.whole && v != std::floor(v)))
            std::abort();
        CAttrValue value;
        value.setFromText(text);
        const std::string item = n.item;
        const CGlobalSettingsValues& read = settings.values();
        if (item == "frames-per-second")
        {
            freeError(settings.attrFramesPerSecond(&value));
            if (read.framesPerSecond != int32_t(v))
                std::abort();
        }
        else if (item == "drag-precision")
        {
            freeError(settings.attrDragPrecision(&value));
            if (!finitePositive(read.dragFactor))
                std::abort();
        }
        else if (item == "mouse-wheel-precision")
        {
            freeError(settings.attrMouseWheelPrecision(&value));
            if (!finitePositive(read.mouseWheelFactor))
                std::abort();
        }
        else if (item == "shift-key-precision")
        {
            freeError(settings.attrShiftKeyPrecision(&value));
            if (!finitePositive(read.shiftKeyFactor))
                std::abort();
        }
        const int32_t ms = CUpdateTimer::msFromFps(v);
        if (ms < 1 || ms > 1000000)
            std::abort();
        const double scale = CWindowScale::visualScale(0.0, text, CString::empty);
        if (!std::isfinite(scale) || scale < 0.1 || scale > 10.0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CSilentConsole console;
    CConsole::registerConsole(&console);
    if (size > (1 << 16))
        return 0;
    const auto count = int32_t(size);
    CString raw;
    (void)raw.assignUTF8Bytes(reinterpret_cast<const char*>(data), count);
    readNumbers(raw);
    // The same bytes as an item file: what the store would answer.
    CBuffer<uint8_t> decoded;
    if (CErrorRecord* err = CAppData::decodeItem(data, count, decoded, kAppDataTagString))
    {
        freeError(err);
        return 0;
    }
    CMemoryReader in(decoded.data(), decoded.capacity());
    CString stored;
    if (CErrorRecord* err = in.readString(stored))
    {
        freeError(err);
        return 0;
    }
    readNumbers(stored);
    return 0;
}
