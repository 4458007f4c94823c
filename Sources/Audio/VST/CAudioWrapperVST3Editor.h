// The editor view the host embeds. It draws nothing itself: attached builds the instance's user-interface
// root (with the attributes the window renderer reads) and, where the renderer's content view will be, a
// placeholder X11 child window of the editor's size under the host's window; the host's run loop becomes
// the framework's main loop for as long as the view is attached. removed undoes all of it.
//
// The host's parent is an X11 window id ("X11EmbedWindowID"), passed on in "ParentWindow". All operations
// run on the host's main thread.
#pragma once

#include "Base/IPlugView.h"
#include "CX11Window.h"
#include "Vst/EditorView.h"

#include <cstdint>
#include <memory>

namespace zek
{

class CAudioWrapperVST3;
class CHostRunLoop;
class CObject;

class CAudioWrapperVST3Editor : public Steinberg::Vst::EditorView,
                                public Steinberg::IPlugViewContentScaleSupport
{
public:
    static constexpr const char* kHeaderPath = "Sources/Audio/VST/CAudioWrapperVST3Editor";

    CAudioWrapperVST3Editor(CAudioWrapperVST3* wrapper, CObject* instanceRoot, double scale, int32_t width,
                            int32_t height) noexcept;
    ~CAudioWrapperVST3Editor() override;

    ZEK_VST3_OBJ_METHODS(CAudioWrapperVST3Editor, EditorView)

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return EditorView::addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return EditorView::release(); }

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    CObject* userInterfaceRoot() const noexcept { return m_uiRoot; }
    bool hasPlaceholder() const noexcept { return m_placeholder.isOpen(); }

private:
    // Undoes whatever attached has built so far and forgets the parent.
    void detachAll() noexcept;

    CAudioWrapperVST3* m_wrapper;
    CObject* m_instanceRoot;
    CObject* m_uiRoot = nullptr;
    double m_scale;
    std::unique_ptr<CHostRunLoop> m_runLoop;
    CX11Window m_placeholder;
};

} // namespace zek
