/*
 * Ties the controller's lifetime to the view by a manually counted reference and forwards the
 * view's events to it.
 */
#include "Vst/EditorView.h"

namespace Steinberg::Vst
{

EditorView::EditorView(EditController* owner, const ViewRect* size) : CPluginView(size), controller(owner)
{
    if (controller)
    {
        controller->addRef();
    }
}

EditorView::~EditorView()
{
    if (controller)
    {
        // The hook must run before release, which may destroy the controller.
        controller->editorDestroyed(this);
        controller->release();
    }
}

void EditorView::attachedToParent()
{
    if (controller)
    {
        controller->editorAttached(this);
    }
}

void EditorView::removedFromParent()
{
    if (controller)
    {
        controller->editorRemoved(this);
    }
}

} // namespace Steinberg::Vst
