// The attribute doubler ("core:attr-doubler") copies every value stored in its "value" attribute to the
// attribute named by "attr" of each of its targets ("target": object paths separated by blanks), for
// instance value "{*/^ width}", target "^^", attr "scroller-width".
//
// The targets are resolved once, at init. The doubler does not keep them alive: it remembers each by the
// path from its tree's root and its object id, and looks it up again for every copy, so a target released
// before the doubler (or replaced by another object of the same name) receives nothing more.
#pragma once

#include "CArray.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CString.h"
#include "CStringList.h"

#include <cstdint>

namespace zek
{

class CAttrDoubler : public CObject
{
public:
    static CObject* create() noexcept { return new CAttrDoubler(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CAttrDoubler() noexcept = default;
    ~CAttrDoubler() override;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The setter of "value": copies its text to every live target in order; the first target's error stops
    // the copy and is returned. A copy that comes back to this doubler while it copies (a target that is
    // the doubler itself, or doublers that copy into each other) is not passed on again.
    [[nodiscard]] virtual CErrorRecord* attrValue(CAttrValue* value) noexcept;

    int targetCount() const noexcept { return m_targets.count(); }
    // The target at index when it still lives, else null.
    CObject* liveTarget(int index) noexcept;

private:
    // A resolved target: only compared with what its path finds, never followed on its own.
    struct Target
    {
        CObject* object;
        int32_t id;
    };

    bool addTarget(CObject* object) noexcept;
    void freeTargets() noexcept;

    CArray<Target> m_targets;
    // Each target's absolute path ("/", a full name, or "shared::" and a full name), by index.
    CStringList m_paths;
    bool m_copying = false;
};

} // namespace zek
