/*
 * Gives parameter tests two object trees: the shared one, loaded from a data set once per program,
 * and a scratch root of its own, made on demand, under which tests create objects. Errors come
 * back as their first line of text, with "" for success. Creators are registered by
 * loadParamsTestTree, so it comes before making scratch objects of those tags.
 */
#include "ParamsTestSupport.h"

#include "AudioParamsModule.h"
#include "CAttrMap.h"
#include "CClassInfo.h"
#include "CDataSetLoader.h"
#include "CResourceReader.h"
#include "ObjectTreeBuilder.h"

#include <mutex>

namespace zek::test
{

namespace
{

// Returned by reference so that scratch() can fill the pointer and clearScratch() can reset it.
CObject*& scratchRoot()
{
    static CObject* root = nullptr;
    return root;
}

} // namespace

std::string loadParamsTestTree(const char* dataSet)
{
    static std::string result;
    static std::once_flag once;
    // Only the first call's dataSet counts: later calls return the stored result, even for another
    // name or after a failed load.
    std::call_once(once,
                   [dataSet]
                   {
                       creators::initDefaultClassInfo();
                       freeError(creators::registerTable(creators::kObjectCreatorTable));
                       result = firstLine(registerAudioParamsCreators());
                       if (!result.empty())
                           return;
                       // As the module's start-up makes it: the shared object is set before the load, so
                       // that the definitions can already resolve their converters through it.
                       CResourceReader::setFileFallback(true);
                       CObject* shared = CObject::create();
                       CObject::setSharedObject(shared);
                       shared->initRoot(nullptr);
                       result = firstLine(CDataSetLoader::loadXMLData(shared, CString(dataSet), true));
                   });
    return result;
}

namespace
{

// Makes the root on first use, and again after clearScratch() has dropped it.
CObject* scratch()
{
    if (!scratchRoot())
    {
        scratchRoot() = CObject::create();
        scratchRoot()->initRoot(nullptr);
    }
    return scratchRoot();
}

} // namespace

std::string makeScratchFromTemplate(CObject*& out, const char* tag, const char* name)
{
    return firstLine(scratch()->createChild(out, CString(tag), CString(name), true, nullptr));
}

std::string makeScratch(CObject*& out, const char* tag, const char* name,
                        std::initializer_list<std::pair<const char*, const char*>> attrs, const char* content)
{
    // Puts the text into a "content" child's "value" attribute. An error in either step is freed,
    // not reported to the test.
    auto addContent = [content](CObject* child)
    {
        CObject* text = nullptr;
        freeError(child->addChild(text, CString("content"), CString("content"), false));
        if (text)
            freeError(text->setAttrFromText(CString("value"), CString(content), true));
    };
    BuildSteps steps;
    // Hooked in before initialisation, so the object's init can already read its content. A null
    // content adds no child, while "" still adds one.
    if (content)
        steps.beforeInit = addContent;
    CErrorRecord* err = buildChild(scratch(), tag, name, attrs, out, steps);
    return firstLine(err);
}

void clearScratch()
{
    if (scratchRoot())
    {
        // Pointers handed out by the makeScratch functions should be treated as invalid from here
        // on.
        scratchRoot()->release();
        scratchRoot() = nullptr;
    }
}

} // namespace zek::test
