/*
 * Provides default answers for a plug-in view, which a derived view overrides where it needs more.
 * It stores the rectangle, parent window and frame, and passes attachment and removal on to two
 * virtual hooks. Wheel, key, focus and resize queries report kResultFalse.
 */
#include "Base/CPluginView.h"

namespace Steinberg
{

CPluginView::CPluginView(const ViewRect* initialRect)
{
    if (initialRect)
    {
        rect = *initialRect;
    }
}

CPluginView::~CPluginView() = default;

tresult PLUGIN_API CPluginView::queryInterface(const TUID iid, void** obj)
{
    // A null obj also goes to the base, which rejects it. FUnknown is answered there too, so that
    // query yields the FObject side's pointer.
    if (obj && iidEqual(iid, IPlugView::iid))
    {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

tresult PLUGIN_API CPluginView::isPlatformTypeSupported(FIDString)
{
    return kNotImplemented;
}

tresult PLUGIN_API CPluginView::attached(void* parent, FIDString)
{
    // Stored before the hook runs, so attachedToParent can already use getSystemWindow.
    systemWindow = parent;
    attachedToParent();
    return kResultOk;
}

tresult PLUGIN_API CPluginView::removed()
{
    // Already null when removedFromParent runs; a hook that needs the old window must have kept it
    // itself.
    systemWindow = nullptr;
    removedFromParent();
    return kResultOk;
}

tresult PLUGIN_API CPluginView::onWheel(float)
{
    return kResultFalse;
}

tresult PLUGIN_API CPluginView::onKeyDown(char16, int16, int16)
{
    return kResultFalse;
}

tresult PLUGIN_API CPluginView::onKeyUp(char16, int16, int16)
{
    return kResultFalse;
}

tresult PLUGIN_API CPluginView::getSize(ViewRect* size)
{
    if (!size)
    {
        return kInvalidArgument;
    }
    *size = rect;
    return kResultTrue;
}

tresult PLUGIN_API CPluginView::onSize(ViewRect* newSize)
{
    if (!newSize)
    {
        return kInvalidArgument;
    }
    rect = *newSize;
    return kResultTrue;
}

tresult PLUGIN_API CPluginView::onFocus(TBool)
{
    return kResultFalse;
}

tresult PLUGIN_API CPluginView::setFrame(IPlugFrame* frame)
{
    plugFrame.reset(frame);
    return kResultTrue;
}

tresult PLUGIN_API CPluginView::canResize()
{
    return kResultFalse;
}

tresult PLUGIN_API CPluginView::checkSizeConstraint(ViewRect*)
{
    return kResultFalse;
}

} // namespace Steinberg
