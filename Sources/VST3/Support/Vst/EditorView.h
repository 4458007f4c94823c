// A plug-in view that belongs to an edit controller: holds a reference to it and tells it when the
// view is attached, removed and destroyed.
#pragma once

#include "Base/CPluginView.h"
#include "Vst/EditController.h"

namespace Steinberg::Vst
{

class EditorView : public CPluginView
{
public:
    explicit EditorView(EditController* controller, const ViewRect* size = nullptr);
    ~EditorView() override;

    ZEK_VST3_OBJ_METHODS(EditorView, CPluginView)

    EditController* getController() const { return controller; }

    void attachedToParent() override;
    void removedFromParent() override;

protected:
    EditController* controller;
};

} // namespace Steinberg::Vst
