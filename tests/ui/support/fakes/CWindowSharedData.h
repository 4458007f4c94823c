// Stand-in for the windows room's CWindowSharedData until it lands: an object ("test:window-shared-data")
// whose open windows are the renderer paths of its attribute "windows" (';'-separated), read at each call.
#pragma once

#include "CObject.h"
#include "CStringList.h"
#include "CStyleLinks.h"

namespace zek
{

class CWindowSharedData : public CObject, public COpenWindowList
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/support/fakes/CWindowSharedData";
    static CObject* create() noexcept { return new CWindowSharedData(); }

    int32_t openWindowCount() noexcept override { return paths().count(); }
    CString openWindowPath(int32_t i) noexcept override { return paths()[i]; }

private:
    CStringList paths()
    {
        CStringList out;
        getAttrString("windows").split(out, ';', true, true);
        return out;
    }
};

} // namespace zek
