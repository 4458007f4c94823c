// A parameter allocation definition ("audio:param-alloc"), a child of a process definition: names a
// parameter that the processes made from the definition read on the audio thread, the slot under which a
// process finds it, and how the process binds to the parameter's groups and elements.
//
// Attributes: "param-name" (required; relative to the process, which prefixes its full name and a dot),
// "index" (the slot, 0 or more), "use-all-groups", "use-all-elements", "is-smooth-update".
#pragma once

#include "CObject.h"

namespace zek
{

class CAudioParamAllocDef : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioParamAllocDef(); }

    CErrorRecord* init() noexcept override;

    const CString& paramName() const noexcept { return m_paramName; }
    int32_t index() const noexcept { return m_index; }
    bool useAllGroups() const noexcept { return m_useAllGroups; }
    bool useAllElements() const noexcept { return m_useAllElements; }
    bool isSmoothUpdate() const noexcept { return m_smoothUpdate; }

    // The filters of the allocation a process of that group and element makes: -1 (every group or
    // element) when the definition asks for all, else the process's own.
    int32_t groupFilterFor(int32_t processGroup) const noexcept { return m_useAllGroups ? -1 : processGroup; }
    int32_t elementFilterFor(int32_t processElement) const noexcept
    {
        return m_useAllElements ? -1 : processElement;
    }

private:
    CString m_paramName;
    int32_t m_index = 0;
    bool m_useAllGroups = false;
    bool m_useAllElements = false;
    bool m_smoothUpdate = false;
};

} // namespace zek
