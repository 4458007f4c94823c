#include "ProductDataSupport.h"

#include "CAppData.h"
#include "CAudioParamDef.h"
#include "CClassInfo.h"
#include "CDataSetLoader.h"
#include "CDataSetXmlSource.h"
#include "CEmbeddedResources.h"
#include "ProductCreators.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

namespace zek::test
{
namespace
{

struct State
{
    bool loaded = false;
    std::string message;
    CObject* shared = nullptr;
    std::string configHome;
};

State& state()
{
    static State s;
    return s;
}

} // namespace

const std::string& ProductData::load()
{
    State& s = state();
    if (s.loaded)
        return s.message;
    s.loaded = true;
    if (!registerEmbeddedResources(zekEmbeddedResources))
    {
        s.message = "resource table not registered";
        return s.message;
    }
    // The creators as the module's start-up registers them (the product's list, then the object model's):
    // the data set needs them all before it loads.
    creators::initDefaultClassInfo();
    zek::registerProductCreators();
    s.message = allLines(creators::registerTable(creators::kObjectCreatorTable));
    if (!s.message.empty())
        return s.message;
    // The settings stores, as at start-up, in a folder of the test's own: state names such as
    // "@corrscale-presets" come from a stored item or its embedded default.
    std::string folder = ::testing::TempDir() + "zek-product-data-XXXXXX";
    if (!mkdtemp(folder.data()))
    {
        s.message = "no temporary settings folder";
        return s.message;
    }
    s.configHome = folder;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    initAppDataStores();
    // The shared object is set before the load, as at start-up: definitions resolve their converters
    // through it while they initialise.
    s.shared = CObject::create();
    CObject::setSharedObject(s.shared);
    s.shared->initRoot(nullptr);
    s.message = allLines(CDataSetLoader::loadXMLData(s.shared, CString("SharedData.xml"), true));
    return s.message;
}

void ProductData::unload()
{
    State& s = state();
    s.loaded = false;
    s.message.clear();
    if (s.shared)
    {
        CObject::setSharedObject(nullptr);
        s.shared->release();
        s.shared = nullptr;
    }
    shutdownAppDataStores();
    creators::freeAll();
    freeResourceMapNodes();
    if (!s.configHome.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(s.configHome, ignored);
        s.configHome.clear();
    }
}

CObject* ProductData::shared()
{
    return state().shared;
}

CAudioParamDef* ProductData::definition(const std::string& path)
{
    CObject* root = shared();
    if (!root)
        return nullptr;
    return dynamic_cast<CAudioParamDef*>(root->findObject(CString(("audio." + path).c_str())));
}

CAudioParamDef* ProductData::definitionOf(const std::string& fullName)
{
    const std::string prefix = "plugin.";
    if (fullName.compare(0, prefix.size(), prefix) != 0)
        return nullptr;
    return definition(fullName.substr(prefix.size()));
}

const datasetc::CDataNode& ProductData::source()
{
    static datasetc::CDataNode root;
    static bool read = false;
    if (!read)
    {
        read = true;
        const auto error = datasetc::CDataSetXmlSource::parseFile(ZEK_SHARED_DATA_SOURCE, root);
        EXPECT_FALSE(error) << error->message;
    }
    return root;
}

const datasetc::CDataNode* childNamed(const datasetc::CDataNode& parent, const std::string& name)
{
    for (const datasetc::CDataNode& c : parent.children)
        if (c.name == name)
            return &c;
    return nullptr;
}

std::string attributeOf(const datasetc::CDataNode& node, const std::string& name)
{
    for (const datasetc::CDataAttribute& a : node.attributes)
        if (a.name == name)
            return a.value;
    return std::string();
}

void collectTags(const datasetc::CDataNode& node, std::vector<std::string>& out)
{
    out.push_back(node.tag);
    for (const datasetc::CDataNode& c : node.children)
        collectTags(c, out);
}

} // namespace zek::test
