#include "CAudioWrapperVST3Editor.h"

#include "CApplication.h"
#include "CArray.h"
#include "CAudioParamCollector.h"
#include "CAudioWrapperVST3.h"
#include "CHostRunLoop.h"
#include "CObject.h"
#include "CRounding.h"
#include "CSystem.h"

#include <cmath>
#include <cstring>
#include <new>

namespace zek
{

using namespace Steinberg;

namespace
{

CAudioWrapperVST3EditorContentFactory* g_contentFactory = nullptr;

// The host run loops of the attached editors, oldest first: the newest drives the main loop.
CArray<CHostRunLoop*>& liveLoops() noexcept
{
    static CArray<CHostRunLoop*> loops;
    return loops;
}

// The loop leaves; when it was driving, the newest remaining one takes the timers and watches over.
void leaveLoop(CHostRunLoop* loop) noexcept
{
    CArray<CHostRunLoop*>& loops = liveLoops();
    const int index = loops.indexOf(loop);
    if (index >= 0)
        loops.removeAt(index);
    if (CMainLoop::attached() != loop)
        return;
    CMainLoop::detach(loop);
    if (!loops.isEmpty())
        CMainLoop::attach(loops[loops.count() - 1]);
}

ViewRect initialRect(int32_t width, int32_t height) noexcept
{
    ViewRect rect;
    rect.right = width;
    rect.bottom = height;
    return rect;
}

} // namespace

CAudioWrapperVST3Editor::CAudioWrapperVST3Editor(CAudioWrapperVST3* wrapper, CObject* instanceRoot,
                                                 double scale, int32_t width, int32_t height) noexcept
    : EditorView(wrapper, nullptr), m_wrapper(wrapper), m_instanceRoot(instanceRoot), m_scale(scale)
{
    setRect(initialRect(width, height));
}

CAudioWrapperVST3Editor::~CAudioWrapperVST3Editor()
{
    detachAll();
}

void CAudioWrapperVST3Editor::setContentFactory(CAudioWrapperVST3EditorContentFactory* factory) noexcept
{
    g_contentFactory = factory;
}

CAudioWrapperVST3EditorContentFactory* CAudioWrapperVST3Editor::contentFactory() noexcept
{
    return g_contentFactory;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IPlugViewContentScaleSupport::iid))
    {
        addRef();
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
        return kResultOk;
    }
    if (obj && iidEqual(iid, IPlugView::iid))
    {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    return EditorView::queryInterface(iid, obj);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::attached(void* parent, FIDString type)
{
    // Only an X11 window id is a parent this view can embed in.
    if (m_uiRoot || isPlatformTypeSupported(type) != kResultTrue)
        return kResultFalse;
    const tresult result = EditorView::attached(parent, type);
    if (result != kResultOk)
        return result;

    // The host's run loop serves as the main loop: the user interface's timers and posts run on it.
    FUnknownPtr<Linux::IRunLoop> hostLoop(getFrame());
    if (!hostLoop)
    {
        detachAll();
        return kResultFalse;
    }
    m_runLoop.reset(new (std::nothrow) CHostRunLoop(hostLoop.get()));
    if (!m_runLoop || !m_runLoop->open())
    {
        detachAll();
        return kResultFalse;
    }
    if (!liveLoops().add(m_runLoop.get()))
    {
        detachAll();
        return kResultFalse;
    }
    CMainLoop::attach(m_runLoop.get());

    CObject* root = nullptr;
    if (CErrorRecord* err = CApplication::initRootObject(root, CString::empty))
    {
        CSystem::handleError(wrapError(err, ZEK_HERE));
        detachAll();
        return kResultFalse;
    }
    m_uiRoot = root;
    // The user's scale as stored now: a scale chosen while the host kept this view applies here.
    m_wrapper->updateWindowSize();
    m_scale = m_wrapper->uiScale();
    logAndFreeError(m_uiRoot->setAttrInt(CString("IsVST3"), 1, true));
    logAndFreeError(m_uiRoot->setAttrPointer(CString("BaseConnectorRootPtr"), &m_instanceRoot, true));
    logAndFreeError(m_uiRoot->setAttrPointer(CString("ParentWindow"), parent, true));
    logAndFreeError(m_uiRoot->setAttrDouble(CString("HostScale"), m_hostScale, true));
    logAndFreeError(m_uiRoot->setAttrDouble(CString("VisualScale"), m_scale * m_hostScale, true));
    logAndFreeError(m_uiRoot->setAttrFromLiteralText(CString("plugin-tech"),
                                                     CString("VST3 PlugIn Technology by Steinberg"), true));

    // The user interface loads into the root and its main window opens under the host's window.
    m_content = g_contentFactory ? g_contentFactory->create() : nullptr;
    if (!m_content)
    {
        detachAll();
        return kResultFalse;
    }
    if (CErrorRecord* err = m_content->open(m_uiRoot, uint64_t(reinterpret_cast<uintptr_t>(parent)),
                                            m_scale * m_hostScale, this))
    {
        CSystem::handleError(wrapError(err, ZEK_HERE));
        detachAll();
        return kResultFalse;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (m_content->size(width, height))
        setRect(initialRect(width, height));
    return kResultOk;
}

void CAudioWrapperVST3Editor::contentResized(int32_t width, int32_t height) noexcept
{
    ViewRect rect = initialRect(width, height);
    const ViewRect& now = getRect();
    if (now.getWidth() == width && now.getHeight() == height)
        return;
    setRect(rect);
    if (IPlugFrame* frame = getFrame())
        frame->resizeView(this, &rect);
}

void CAudioWrapperVST3Editor::contentSleeping(bool asleep) noexcept
{
    if (asleep == m_holdsReplay)
        return;
    CAudioParamCollector* collector = m_wrapper ? m_wrapper->paramCollector() : nullptr;
    if (!collector)
        return;
    collector->holdReplayTimer(asleep);
    m_holdsReplay = asleep;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onKeyDown(char16 key, int16 keyCode, int16 modifiers)
{
    return m_content && m_content->keyDown(key, keyCode, modifiers) ? kResultTrue : kResultFalse;
}

void CAudioWrapperVST3Editor::detachAll() noexcept
{
    if (m_content)
    {
        m_content->close();
        delete m_content;
        m_content = nullptr;
    }
    contentSleeping(false);
    if (m_uiRoot)
    {
        m_uiRoot->release();
        m_uiRoot = nullptr;
    }
    if (m_runLoop)
    {
        leaveLoop(m_runLoop.get());
        m_runLoop->close();
        m_runLoop.reset();
    }
    // A view that is not attached keeps no parent.
    if (isAttached())
        EditorView::removed();
}

tresult PLUGIN_API CAudioWrapperVST3Editor::removed()
{
    detachAll();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onWheel(float distance)
{
    // Before attached the step is taken and nothing happens; once the window gets its wheel from the X
    // server, the host's copy of the same notch is refused (one notch, one step).
    if (!m_content)
        return kResultOk;
    return m_content->wheel(distance < 0.0f) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onSize(ViewRect* newSize)
{
    if (!newSize)
        return kInvalidArgument;
    const int64_t width = int64_t(newSize->right) - newSize->left;
    const int64_t height = int64_t(newSize->bottom) - newSize->top;
    if (!takesSize(width, height))
        return kResultFalse;
    m_wrapper->setWindowSize(int32_t(width), int32_t(height));
    setRect(*newSize);
    return kResultOk;
}

bool CAudioWrapperVST3Editor::takesSize(int64_t width, int64_t height) noexcept
{
    // A fixed view takes its own size only (a move keeps it).
    if (canResize() != kResultTrue)
    {
        const ViewRect& now = getRect();
        return width == int64_t(now.right) - now.left && height == int64_t(now.bottom) - now.top;
    }
    int32_t minWidth = 1;
    int32_t minHeight = 1;
    if (!m_wrapper->constrainWindowSize(minWidth, minHeight))
        minWidth = minHeight = 1;
    return width >= minWidth && height >= minHeight && width <= kMaxViewSide && height <= kMaxViewSide;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::canResize()
{
    CObject* project = m_instanceRoot ? m_instanceRoot->findObject(CString("shared::project")) : nullptr;
    return project && project->getAttrBool("use-window-resizing") ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::checkSizeConstraint(ViewRect* rect)
{
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    if (!rect || !m_wrapper->constrainWindowSize(minWidth, minHeight))
        return kResultFalse;
    if (rect->right - rect->left < minWidth)
        rect->right = rect->left + minWidth;
    if (rect->bottom - rect->top < minHeight)
        rect->bottom = rect->top + minHeight;
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::setContentScaleFactor(ScaleFactor factor)
{
    // The host's factor multiplies the user's scale; a factor no editor can be drawn at is refused.
    if (!std::isfinite(factor) || factor < 0.25f || factor > 4.0f)
        return kResultFalse;
    const double previous = m_hostScale;
    m_hostScale = double(factor);
    if (!m_content || !m_uiRoot)
    {
        // Not attached: the size the host reads before attached follows the factor.
        const ViewRect& now = getRect();
        setRect(initialRect(roundToI32(now.getWidth() * m_hostScale / previous),
                            roundToI32(now.getHeight() * m_hostScale / previous)));
        return kResultTrue;
    }
    // The user may have chosen another scale since attached: the visual scale is the one the window shows
    // over the old factor.
    const double visual = m_uiRoot->getAttrDouble("VisualScale");
    if (visual > 0.0 && std::isfinite(visual))
        m_scale = visual / previous;
    logAndFreeError(m_uiRoot->setAttrDouble(CString("HostScale"), m_hostScale, true));
    m_content->setVisualScale(m_scale * m_hostScale);
    return kResultTrue;
}

} // namespace zek
