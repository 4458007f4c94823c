// Stand-ins of the two rooms the style calls up to, for the tests of the styles, which link no view and no
// window (the interfaces of CStyleLinks.h):
// - "test:open-windows": the window's shared data as the style sees it (COpenWindowList): the open windows'
//   renderer paths are its attribute "windows" ("path;path"), read at init.
// - "test:repainted-view": a root view as the style sees it (CInvalidatableView): it counts the whole-view
//   repaints asked of it.
#pragma once

#include "CClassInfo.h"
#include "CObject.h"
#include "CStringList.h"
#include "CStyleLinks.h"

namespace zek::test
{

class COpenWindowsFake : public CObject, public COpenWindowList
{
public:
    static CObject* create() noexcept { return new COpenWindowsFake(); }

    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CObject::init())
            return err;
        m_paths.clear();
        if (!getAttrString("windows").split(m_paths, U';', true, true))
            m_paths.clear();
        return nullptr;
    }
    int32_t openWindowCount() noexcept override { return m_paths.count(); }
    CString openWindowPath(int32_t i) noexcept override { return m_paths[i]; }

private:
    CStringList m_paths;
};

class CRepaintedViewFake : public CObject, public CInvalidatableView
{
public:
    static CObject* create() noexcept { return new CRepaintedViewFake(); }
    void invalidateWhole() noexcept override { ++invalidations; }
    int invalidations = 0;
};

inline const CCreatorEntry kStylesFakeCreators[] = {
    {"test:open-windows", &COpenWindowsFake::create, &CObject::initClassInfo},
    {"test:repainted-view", &CRepaintedViewFake::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek::test
