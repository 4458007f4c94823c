// A plug-in view base: keeps its rectangle, the host's parent window and the host frame, and answers
// the IPlugView calls that a view without its own handling needs.
#pragma once

#include "Base/FObject.h"
#include "Base/IPlugView.h"

namespace Steinberg
{

class CPluginView : public FObject, public IPlugView
{
public:
    explicit CPluginView(const ViewRect* rect = nullptr);
    ~CPluginView() override;

    ZEK_VST3_OBJ_METHODS(CPluginView, FObject)

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    // Platform support is the derived view's to say.
    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override;
    // Stores the parent and calls attachedToParent.
    tresult PLUGIN_API attached(void* parent, FIDString type) override;
    // Clears the parent and calls removedFromParent.
    tresult PLUGIN_API removed() override;
    tresult PLUGIN_API onWheel(float distance) override;
    tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
    tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
    tresult PLUGIN_API getSize(ViewRect* size) override;
    tresult PLUGIN_API onSize(ViewRect* newSize) override;
    tresult PLUGIN_API onFocus(TBool state) override;
    tresult PLUGIN_API setFrame(IPlugFrame* frame) override;
    tresult PLUGIN_API canResize() override;
    tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) override;

    const ViewRect& getRect() const { return rect; }
    void setRect(const ViewRect& newRect) { rect = newRect; }
    void* getSystemWindow() const { return systemWindow; }
    bool isAttached() const { return systemWindow != nullptr; }
    IPlugFrame* getFrame() const { return plugFrame; }

    virtual void attachedToParent() {}
    virtual void removedFromParent() {}

protected:
    ViewRect rect;
    void* systemWindow = nullptr;
    IPtr<IPlugFrame> plugFrame;
};

} // namespace Steinberg
