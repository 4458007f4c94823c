// The editor view the host embeds. It draws nothing itself: attached builds the instance's user-interface
// root (with the attributes the window renderer reads) and hands it to the editor's content, which loads the
// user interface into it and opens its main window as a child of the host's window; the host's run loop
// becomes the framework's main loop for as long as the view is attached (with two editors open, the newest
// one's, and the older one's again when the newer goes). removed undoes all of it.
//
// The content is whatever the module's start-up registers (setContentFactory): the windows room's editor
// window, through the product's adapter. Without one the wrapper makes no view.
//
// The host's parent is an X11 window id ("X11EmbedWindowID"), passed on in "ParentWindow"; attached refuses
// any other platform type. onSize refuses a size the view does not take (a fixed view: any but its own), so
// getSize keeps answering the real size. The visual scale ("VisualScale") is the user's stored scale, read
// again at each attached, times the host's content scale factor ("HostScale", 1 until the host sets one); a
// factor the host sets while the view is attached rescales the open window, which asks the host for its new
// size (resizeView). All operations run on the host's main thread.
#pragma once

#include "Base/IPlugView.h"
#include "CErrorRecord.h"
#include "Vst/EditorView.h"

#include <cstdint>
#include <memory>

namespace zek
{

class CAudioWrapperVST3;
class CHostRunLoop;
class CObject;

// What the content tells the editor view: its size in pixels changed (the host is asked to follow); it
// sleeps while hidden or wakes when shown again. Implemented by CAudioWrapperVST3Editor.
class CAudioWrapperVST3EditorHost
{
public:
    virtual ~CAudioWrapperVST3EditorHost() = default;
    virtual void contentResized(int32_t width, int32_t height) noexcept = 0;
    virtual void contentSleeping(bool asleep) noexcept { (void)asleep; }
};

// One editor's content: the user interface in the host's window. Implemented by the product's adapter over
// the windows room's editor window (and by stand-ins in the glue's tests); made by the registered factory
// for each attached, used on the host's main thread only, deleted after close.
class CAudioWrapperVST3EditorContent
{
public:
    // Key modifiers as the host passes them (VST3 KeyModifier bits).
    static constexpr int16_t kShiftKey = 1 << 0;
    static constexpr int16_t kAlternateKey = 1 << 1;
    static constexpr int16_t kCommandKey = 1 << 2; // Ctrl on this platform
    static constexpr int16_t kControlKey = 1 << 3;

    virtual ~CAudioWrapperVST3EditorContent() = default;
    // Loads the user interface into uiRoot (its attributes set) and opens its main window under the host's
    // window parent at the visual scale; the window is open when this returns. An error leaves nothing open.
    [[nodiscard]] virtual CErrorRecord* open(CObject* uiRoot, uint64_t parent, double scale,
                                             CAudioWrapperVST3EditorHost* host) noexcept = 0;
    // Closes the window and lets go of everything open made (the tree itself is the editor's).
    virtual void close() noexcept = 0;
    // The open window's size in pixels; false while closed.
    virtual bool size(int32_t& width, int32_t& height) noexcept = 0;
    // A key from the host (character, VST3 virtual key code, modifiers): true when a view with the key focus
    // took it.
    virtual bool keyDown(char16_t key, int16_t keyCode, int16_t modifiers) noexcept = 0;
    // One wheel step from the host: true when it was applied, false (the host's step is not taken) once the
    // window gets its wheel from the X server itself.
    virtual bool wheel(bool negative) noexcept = 0;
    // The open window takes a new visual scale (the user's scale times the host's factor) at once; its new
    // size comes back through contentResized. Nothing while closed.
    virtual void setVisualScale(double scale) noexcept { (void)scale; }
};

class CAudioWrapperVST3EditorContentFactory
{
public:
    virtual ~CAudioWrapperVST3EditorContentFactory() = default;
    // A new content, or null when memory runs out.
    virtual CAudioWrapperVST3EditorContent* create() noexcept = 0;
};

class CAudioWrapperVST3Editor : public Steinberg::Vst::EditorView,
                                public Steinberg::IPlugViewContentScaleSupport,
                                public CAudioWrapperVST3EditorHost
{
public:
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
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // The content's size changed: stored and asked of the host's frame (resizeView).
    void contentResized(int32_t width, int32_t height) noexcept override;
    // While the content sleeps the instance's parameter replay timer is held off (the main thread's entries
    // still replay), so that a hidden editor costs the host's thread what no editor did; removed lets go.
    void contentSleeping(bool asleep) noexcept override;

    // The content every later attached uses (kept, not owned; null: none, and the wrapper makes no view).
    static void setContentFactory(CAudioWrapperVST3EditorContentFactory* factory) noexcept;
    static CAudioWrapperVST3EditorContentFactory* contentFactory() noexcept;

    CObject* userInterfaceRoot() const noexcept { return m_uiRoot; }
    CAudioWrapperVST3EditorContent* content() const noexcept { return m_content; }

    // The longest side a resizable view takes from the host.
    static constexpr int64_t kMaxViewSide = 16384;

private:
    // Whether onSize takes the size: a fixed view only its own, a resizable one from the project's
    // minimums up to kMaxViewSide.
    bool takesSize(int64_t width, int64_t height) noexcept;
    // Undoes whatever attached has built so far and forgets the parent.
    void detachAll() noexcept;

    CAudioWrapperVST3* m_wrapper;
    CObject* m_instanceRoot;
    CObject* m_uiRoot = nullptr;
    double m_scale;           // the user's scale
    double m_hostScale = 1.0; // the host's content scale factor
    std::unique_ptr<CHostRunLoop> m_runLoop;
    CAudioWrapperVST3EditorContent* m_content = nullptr;
    bool m_holdsReplay = false; // contentSleeping: the collector's replay timer held off
};

} // namespace zek
