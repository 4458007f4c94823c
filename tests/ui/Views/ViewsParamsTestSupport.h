// The rig of the views' tests on the parameter-binding fixture (a real audio side, bridges and ui-params):
// one registration of the views' test classes for every test of the binary, and a run-time template record
// built in code.
#pragma once

#include "CTemplateRecord.h"
#include "UIParamsTestSupport.h"
#include "UIViewsCreators.h"
#include "ViewsTestSupport.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{

// The content of a run-time template: its class tag, attributes and "ui:state-data" children.
class CCodeTemplate : public CTemplateRecord
{
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    CCodeTemplate(const char* tag, Pairs attrs = {}, std::vector<Pairs> stateData = {})
        : m_tag(tag), m_attrs(std::move(attrs)), m_stateData(std::move(stateData))
    {
    }
    const CString& contentTag() const noexcept override { return m_tag; }
    CErrorRecord* applyAttributes(CObject* target) noexcept override
    {
        for (auto& [name, value] : m_attrs)
            if (CErrorRecord* err = target->setAttrFromText(name.c_str(), value.c_str(), false))
                return err;
        return nullptr;
    }
    CErrorRecord* createChildren(CObject* target) noexcept override
    {
        int n = 0;
        for (const Pairs& attrs : m_stateData)
        {
            CObject* child = nullptr;
            std::string name = "state" + std::to_string(n++);
            if (CErrorRecord* err = target->addChild(child, "ui:state-data", name.c_str(), false))
                return err;
            for (auto& [attr, value] : attrs)
                freeError(child->setAttrFromText(attr.c_str(), value.c_str(), false));
            CErrorRecord* err = child->init();
            if (!err)
                err = child->postInit();
            if (!err)
                err = child->initChilds();
            if (err)
                return err;
        }
        return nullptr;
    }

private:
    CString m_tag;
    Pairs m_attrs;
    std::vector<Pairs> m_stateData;
};

// The test view, the window's fake shared data and the views' creators, registered once per binary.
inline void registerViewsParamsCreators()
{
    static const CCreatorEntry kTable[] = {
        {"test:view", &CTestView::create, &CTestView::initClassInfo},
        {"ui:window-shared-data", &CWindowSharedData::create, &CObject::initClassInfo},
        {nullptr, nullptr, nullptr},
    };
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       freeError(creators::registerTable(kTable));
                       freeError(registerUIViewsCreators());
                   });
}

// Enters a template under a holder (its object is a plain child named by the tag).
inline void enterCodeTemplate(CObject* holder, const char* name, CCodeTemplate* record)
{
    CObject* t = nullptr;
    freeError(holder->addChild(t, "core:object", name, false));
    freeError(t->init());
    freeError(t->postInit());
    freeError(t->initChilds());
    t->setTemplateRecord(record);
    holder->enterTemplate(t);
}

} // namespace zek::test
