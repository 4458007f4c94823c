// The fixture of the styles' tests: the parameter-binding fixture's real audio side and interface client,
// the raw palette parameter "plugin.modMain.uicolor-params.palette", and the compiled data set
// ZEK_UI_STYLES_DATA loaded into "ui" (palette, swatch, global settings, style, and the stand-ins of the
// window's shared data and of two root views, its open windows: tests/ui/support/fakes/CStylesFakes.h).
// Settings stores live in a scratch folder for the whole run; each test starts without a cache item.
//
// Test objects: "test:palette-probe" counts the palette's two events; "test:repainted-view" counts the
// whole-view repaints the style asks of it.
#pragma once

#include "CAppData.h"
#include "CColorSwatch.h"
#include "CDataSetLoader.h"
#include "CDynamicColor.h"
#include "CDynamicColorData.h"
#include "CDynamicPalette.h"
#include "CEmbeddedResources.h"
#include "CGlobalSettings.h"
#include "CResourceReader.h"
#include "CStyle.h"
#include "CStylesFakes.h"
#include "CWriteSeqBuffer.h"
#include "ConsoleCapture.h"
#include "ObjectServices.h"
#include "SettingsStoresEnvironment.h"
#include "UIListsCreators.h"
#include "UIParamsTestSupport.h"
#include "UIStylesCreators.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace zek::test
{

class CPaletteProbe : public CObject
{
public:
    static CObject* create() noexcept { return new CPaletteProbe(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEvent("dynamic-palette-updated", &eventThunk<CPaletteProbe, &CPaletteProbe::onUpdated>);
        info->addEvent("palette-updated-from-param", &eventThunk<CPaletteProbe, &CPaletteProbe::onFromParam>);
    }
    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CObject::init())
            return err;
        listenObject(CString("ui.palette"), CString("dynamic-palette-updated"),
                     CString("dynamic-palette-updated"));
        listenObject(CString("ui.palette"), CString("palette-updated-from-param"),
                     CString("palette-updated-from-param"));
        return nullptr;
    }
    CErrorRecord* onUpdated() noexcept
    {
        ++updated;
        return nullptr;
    }
    CErrorRecord* onFromParam() noexcept
    {
        ++fromParam;
        return nullptr;
    }
    int updated = 0;
    int fromParam = 0;
};

inline const CCreatorEntry kStylesTestCreators[] = {
    {"test:palette-probe", &CPaletteProbe::create, &CPaletteProbe::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// The settings stores of the run, in a scratch folder.
class StylesEnvironment : public CSettingsStoresEnvironment
{
public:
    StylesEnvironment() : CSettingsStoresEnvironment("ui-styles") {}
};

// An item file's bytes as the settings store reads them (one zlib block tagged "adat").
inline std::vector<uint8_t> itemFile(const CBuffer<uint8_t>& bytes)
{
    CWriteSeqBuffer out;
    freeError(out.writeCompressedData(bytes, kAppDataTagData));
    std::vector<uint8_t> file(size_t(out.getSize()));
    out.copyTo(file.data());
    return file;
}

inline CBuffer<uint8_t> bufferOf(const std::vector<uint8_t>& bytes)
{
    CBuffer<uint8_t> out;
    out.setCapacity(int(bytes.size()));
    if (!bytes.empty())
        std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}
inline std::vector<uint8_t> vectorOf(const CBuffer<uint8_t>& buffer)
{
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.capacity());
}

class StylesFixture : public UIParamsFixture
{
protected:
    void SetUp() override
    {
        UIParamsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIStylesCreators());
                           freeError(registerUIListsCreators());
                           freeError(registerObjectServiceCreators());
                           freeError(creators::registerTable(kStylesTestCreators));
                           freeError(creators::registerTable(kStylesFakeCreators));
                           CResourceReader::setFileFallback(true);
                       });
        palette = makeParam("plugin.modMain.uicolor-params.palette", "Palette", {1, 2, 1, 1}, "0", "0", {0.0},
                            {{0.0}});
        setCache({});
    }

    // Replaces the user's cache item (empty: none).
    static void setCache(const std::vector<uint8_t>& bytes)
    {
        appDataLocal()->writeData(CString("ui-palette-cache"), bufferOf(bytes), nullptr, kAppDataTagData);
    }
    static std::vector<uint8_t> cache()
    {
        CBuffer<uint8_t> out;
        appDataLocal()->readData(CString("ui-palette-cache"), out, kAppDataTagData, false);
        return vectorOf(out);
    }

    // Puts a stored value into the audio side's palette parameter (as shared storage or a preset would).
    void seedValue(const std::vector<uint8_t>& bytes)
    {
        CBuffer<uint8_t> block = bufferOf(bytes);
        CAudioParamData items;
        double id = double(items.addRawCopy(block));
        CAudioParamChange change;
        change.data = &items;
        change.count = 1;
        change.toEnd = 1;
        change.layout = palette->values.layout();
        change.values = &id;
        CAudioParamApplyContext context;
        palette->applyChange(change, nullptr, &context);
        deliver();
    }

    // Loads the data set into "ui" (unloading what an earlier load made) and delivers the parameter's
    // information and value.
    std::string load()
    {
        unload();
        m_firstLoaded = ui->childCount();
        CErrorRecord* loaded = CDataSetLoader::loadXMLData(ui, CString(ZEK_UI_STYLES_DATA), true);
        std::string error = errText(loaded);
        freeError(loaded);
        deliver();
        return error;
    }
    // Releases what load made: the palette saves its cache.
    void unload()
    {
        if (m_firstLoaded < 0)
            return;
        while (ui->childCount() > m_firstLoaded)
            ui->childAt(ui->childCount() - 1)->release();
        m_firstLoaded = -1;
    }
    void TearDown() override
    {
        unload();
        UIParamsFixture::TearDown();
    }
    template<class T = CObject>
    T* at(const char* path)
    {
        T* out = nullptr;
        CErrorRecord* err = ui->findObjectChecked(out, CString(path));
        EXPECT_EQ(errText(err), "") << path;
        freeError(err);
        return out;
    }
    CDynamicPalette* pal() { return at<CDynamicPalette>(".palette"); }
    CDynamicColor* colour(const char* name)
    {
        return at<CDynamicColor>((".palette." + std::string(name)).c_str());
    }
    CPaletteProbe* probe() { return at<CPaletteProbe>(".probe-palette"); }

    // The stored value of the palette parameter, or empty.
    std::vector<uint8_t> storedValue()
    {
        CUIParam* p = pal()->paletteParam();
        const CBuffer<uint8_t>* data = p ? p->getDataItem(0, 0) : nullptr;
        return data ? vectorOf(*data) : std::vector<uint8_t>{};
    }

    CAudioParam* palette = nullptr;

private:
    int m_firstLoaded = -1;
};

// A stored palette value: version, then records {name, brightness, contrast, opacity, tone, tone2, tone3}.
struct ValueRecord
{
    std::string name;
    double brightness, contrast, opacity;
    int32_t tone, tone2, tone3;
};
inline std::vector<uint8_t> paletteValue(int32_t version, const std::vector<ValueRecord>& records,
                                         bool terminator = true)
{
    std::vector<uint8_t> out;
    auto put = [&out](const void* p, size_t n)
    { out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
    auto putString = [&](const std::string& s)
    {
        const uint32_t n = uint32_t(s.size());
        put(&n, 4);
        put(s.data(), s.size());
    };
    put(&version, 4);
    for (const ValueRecord& r : records)
    {
        putString(r.name);
        put(&r.brightness, 8);
        put(&r.contrast, 8);
        put(&r.opacity, 8);
        put(&r.tone, 4);
        put(&r.tone2, 4);
        put(&r.tone3, 4);
    }
    if (terminator)
        putString("");
    return out;
}

} // namespace zek::test
