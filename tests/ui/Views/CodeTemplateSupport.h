// Run-time templates built in code for the UI tests: a template record with its class tag, attributes and
// "ui:state-data" children, and its entry under a holder.
#pragma once

#include "CObject.h"
#include "CTemplateRecord.h"
#include "ObjectTreeBuilder.h"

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
            if (CErrorRecord* err = buildChild(target, "ui:state-data", name.c_str(), attrs, child))
                return err;
        }
        return nullptr;
    }

private:
    CString m_tag;
    Pairs m_attrs;
    std::vector<Pairs> m_stateData;
};

// Enters a template under a holder (its object is a plain child named by the tag).
inline void enterCodeTemplate(CObject* holder, const char* name, CCodeTemplate* record)
{
    CObject* t = nullptr;
    freeError(buildChild(holder, "core:object", name, {}, t));
    t->setTemplateRecord(record);
    holder->enterTemplate(t);
}

} // namespace zek::test
