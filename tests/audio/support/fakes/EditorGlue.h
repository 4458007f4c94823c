// What the VST3 glue's editor (CAudioWrapperVST3Editor) does when it attaches an editor to an audio instance,
// for tests without the glue: it leaves the address of the field holding the instance's root in the pointer
// attribute "BaseConnectorRootPtr" of the editor's root, where the editor's client connector looks for its
// base connector.
#pragma once

#include "CErrorRecord.h"
#include "CObject.h"

namespace zek
{

inline void setBaseConnectorRootPtr(CObject* editorRoot, CObject** instanceRootField) noexcept
{
    freeError(editorRoot->setAttrPointer(CString("BaseConnectorRootPtr"), instanceRootField, true));
}

} // namespace zek
