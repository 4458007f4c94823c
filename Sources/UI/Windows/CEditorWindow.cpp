#include "CEditorWindow.h"

#include "CAppData.h"
#include "CArray.h"
#include "CDataSetLoader.h"
#include "CDialogMemory.h"
#include "CFileDialog.h"
#include "CMainLoop.h"
#include "CObjectEnv.h"
#include "CView.h"
#include "CWindowSharedData.h"
#include "CX11Platform.h"

#include <cmath>
#include <new>

namespace zek
{

namespace
{

// The process's platforms and the editor windows holding each. The newest is the one new editors share while
// its connection lives; one whose connection the server closed stays with the editors that hold it until
// they close, and the next editor opens a new one.
struct PlatformUse
{
    CX11Platform* platform;
    int users;
};

CArray<PlatformUse>& platforms() noexcept
{
    static CArray<PlatformUse> list;
    return list;
}

[[nodiscard]] CErrorRecord* acquirePlatform(CX11Platform*& out) noexcept
{
    out = nullptr;
    CArray<PlatformUse>& list = platforms();
    if (!list.isEmpty() && list[list.count() - 1].platform->isOpen())
    {
        ++list[list.count() - 1].users;
        out = list[list.count() - 1].platform;
        return nullptr;
    }
    auto* platform = new (std::nothrow) CX11Platform();
    if (!platform || !list.add(PlatformUse{platform, 1}))
    {
        delete platform;
        return makeError(nullptr, ZEK_HERE, CString::empty, CString("Out of memory."));
    }
    if (CErrorRecord* err = platform->open())
    {
        list.removeAt(list.count() - 1);
        delete platform;
        return wrapError(err, ZEK_HERE);
    }
    out = platform;
    return nullptr;
}

void releasePlatform(CX11Platform* platform) noexcept
{
    CArray<PlatformUse>& list = platforms();
    for (int i = 0; i < list.count(); ++i)
    {
        if (list[i].platform != platform)
            continue;
        if (--list[i].users > 0)
            return;
        list.removeAt(i);
        delete platform;
        return;
    }
}

// Notes each open dialog of the editor under object as open, for the instance's next opening.
void rememberOpenDialogs(CObject* object, uint64_t instance) noexcept
{
    for (int i = 0; i < object->childCount(); ++i)
        rememberOpenDialogs(object->childAt(i), instance);
    auto* renderer = dynamic_cast<CWindowRenderer*>(object);
    CObject* opener = renderer && renderer->isOpen() ? renderer->dialogOpener() : nullptr;
    if (opener)
        CDialogMemory::rememberOpen(instance, opener->getFullName());
}

// Opens again, as their openers do, the dialogs that were open when the instance's editor last closed.
void reopenDialogs(CObject* uiRoot, uint64_t instance) noexcept
{
    CString openers[CDialogMemory::kMaxEntries];
    int32_t count = 0;
    CDialogMemory::takeOpen(instance, openers, CDialogMemory::kMaxEntries, count);
    for (int32_t i = 0; i < count; ++i)
    {
        CObject* opener = uiRoot->findObject(openers[i]);
        if (!opener)
            continue;
        // The arguments its "popup-args" give the click's command.
        CEventArgs args;
        if (CObject* popupArgs = opener->findChild(CString("popup-args")))
        {
            for (int k = 0; k < popupArgs->childCount(); ++k)
            {
                CObject* param = popupArgs->childAt(k);
                if (CAttrValue* v = args.findOrInsertValue(CString(param->readAttrString("attr"))))
                    v->setFromText(CString(param->readAttrString("value")));
            }
            const CString tag(popupArgs->readAttrString("popup-tag"));
            if (!tag.isEmpty())
                if (CAttrValue* v = args.findOrInsertChars("popup-tag"))
                    v->setFromText(tag);
        }
        logAndFreeError(opener->runEvent(CString("popup-toggle"), &args));
    }
}

// Closes the surface of every window renderer under object.
void closeWindows(CObject* object) noexcept
{
    for (int i = 0; i < object->childCount(); ++i)
        closeWindows(object->childAt(i));
    if (auto* renderer = dynamic_cast<CWindowRenderer*>(object))
        renderer->closeWindow(true);
}

} // namespace

CEditorWindow::CEditorWindow(const CString& dataName) noexcept : m_dataName(dataName)
{
}

CEditorWindow::~CEditorWindow()
{
    close();
}

CX11Platform* CEditorWindow::platform() noexcept
{
    const CArray<PlatformUse>& list = platforms();
    return list.isEmpty() ? nullptr : list[list.count() - 1].platform;
}

namespace
{
// The open editor windows, newest last (main thread only).
CArray<CEditorWindow*>& openEditors() noexcept
{
    static CArray<CEditorWindow*> list;
    return list;
}

// Failed saves that the settings stores cannot hand to the window that asked (the colour scheme written at
// the end of a change): shown as "Not saved" in the newest open editor, on the main thread.
class CEditorSaveReport final : public CAppDataSaveReport
{
public:
    void saveFailed(const CString& text, CErrorRecord* reason) noexcept override
    {
        auto* said = new (std::nothrow) Said{text, reason};
        if (!said)
        {
            freeError(reason);
            return;
        }
        if (CErrorRecord* err = CMainLoop::post(&show, said))
        {
            freeError(err);
            show(said);
        }
    }

private:
    struct Said
    {
        CString text;
        CErrorRecord* reason;
    };
    static void show(void* context) noexcept
    {
        auto* said = static_cast<Said*>(context);
        CArray<CEditorWindow*>& editors = openEditors();
        CWindowRenderer* main = editors.isEmpty() ? nullptr : editors[editors.count() - 1]->renderer();
        if (CView* view = main ? main->rootView() : nullptr)
            view->showSaveError(said->text, said->reason);
        else
            freeError(said->reason);
        delete said;
    }
};
} // namespace

CErrorRecord* CEditorWindow::open(CObject* uiRoot, CWindowSizeListener* sizeListener) noexcept
{
    close();
    // The data set's objects live under "ui", the owner of the tree's event bridge.
    CObject* ui = nullptr;
    if (CErrorRecord* err = uiRoot->addChild(ui, CString("ui:ui-event-bridge"), CString("ui"), false))
        return wrapError(err, ZEK_HERE);
    if (CErrorRecord* err = CDataSetLoader::loadXMLData(ui, m_dataName, true))
        return wrapError(err, ZEK_HERE);
    auto* renderer = dynamic_cast<CWindowRenderer*>(uiRoot->findObject(CString(kMainRenderer)));
    CWindowSharedData* data = renderer ? renderer->sharedData() : nullptr;
    if (!renderer || !data)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         CString("The user interface has no main window."));
    if (CErrorRecord* err = acquirePlatform(m_platform))
        return wrapError(err, ZEK_HERE);
    m_root = uiRoot;
    data->setPlatform(m_platform);
    // The tree was laid out without a platform, so its window is still closed: it opens now.
    CErrorRecord* err = renderer->runEventNoArgs(CString("content-ready"));
    if (!err && !renderer->isOpen())
        err =
            makeError(nullptr, ZEK_HERE, CString::empty, CString("The editor's window could not be opened."));
    if (err)
    {
        close();
        return wrapError(err, ZEK_HERE);
    }
    m_sizeListener = sizeListener;
    renderer->setSizeListener(this);
    reopenDialogs(uiRoot, CDialogMemory::instanceOf(uiRoot));
    static CEditorSaveReport s_report;
    CAppData::installSaveReport(&s_report);
    (void)openEditors().add(this);
    return nullptr;
}

CWindowRenderer* CEditorWindow::renderer() const noexcept
{
    return m_root ? dynamic_cast<CWindowRenderer*>(m_root->findObject(CString(kMainRenderer))) : nullptr;
}

void CEditorWindow::close() noexcept
{
    CArray<CEditorWindow*>& editors = openEditors();
    for (int32_t i = editors.count() - 1; i >= 0; --i)
        if (editors[i] == this)
            editors.removeAt(i);
    if (m_root)
    {
        // A file dialog the tree asked for ends with it.
        if (m_root->env())
            CFileDialog::instance().closeOwnedBy(m_root->env()->id());
        CWindowRenderer* main = renderer();
        if (main)
            main->setSizeListener(nullptr);
        // The dialogs open now come back with the instance's next editor, where they stood.
        if (main && main->isOpen())
            rememberOpenDialogs(m_root, CDialogMemory::instanceOf(m_root));
        closeWindows(m_root);
        auto* data = dynamic_cast<CWindowSharedData*>(m_root->findObject(CString("ui.window-shared-data")));
        if (data)
            data->setPlatform(nullptr);
    }
    m_root = nullptr;
    m_sizeListener = nullptr;
    if (m_platform)
    {
        releasePlatform(m_platform);
        m_platform = nullptr;
    }
}

bool CEditorWindow::size(int32_t& width, int32_t& height) const noexcept
{
    CWindowRenderer* main = renderer();
    if (!main || !main->isOpen())
        return false;
    const CUIRect rect = main->getWindowRect(true);
    width = rect.width;
    height = rect.height;
    return true;
}

bool CEditorWindow::keyPress(int32_t keycode, bool alt, bool ctrl, bool shift) noexcept
{
    CWindowRenderer* main = renderer();
    CWindowSharedData* data = main ? main->sharedData() : nullptr;
    if (!data || data->keyFocusPath().isEmpty() ||
        !dynamic_cast<CView*>(m_root->findObject(data->keyFocusPath())))
        return false;
    CEventArgs args;
    args.findOrInsertChars("keycode")->setInt(keycode);
    args.findOrInsertChars("is-alt")->setInt(alt ? 1 : 0);
    args.findOrInsertChars("is-ctrl")->setInt(ctrl ? 1 : 0);
    args.findOrInsertChars("is-shift")->setInt(shift ? 1 : 0);
    logAndFreeError(main->runEvent(CString("key-press"), &args));
    return true;
}

void CEditorWindow::setVisualScale(double scale) noexcept
{
    CWindowRenderer* main = renderer();
    CWindowSharedData* data = main ? main->sharedData() : nullptr;
    if (!data || !m_root || !(scale > 0.0) || !std::isfinite(scale))
        return;
    // Each open window stores its place (mode 1), then takes the scale (mode 2), as a scale chosen in the
    // settings does.
    for (int32_t mode : {1, 2})
    {
        if (mode == 2)
            logAndFreeError(m_root->setAttrDouble(CString("VisualScale"), scale, true));
        for (int32_t i = 0; i < data->openWindowCount(); ++i)
        {
            CObject* window = m_root->findObject(data->openWindowPath(i));
            if (!window)
                continue;
            CEventArgs args;
            args.findOrInsertChars("mode")->setInt(mode);
            logAndFreeError(window->runEvent(CString("update-window-scale"), &args));
        }
    }
}

bool CEditorWindow::hostWheel(bool negative) noexcept
{
    CWindowRenderer* main = renderer();
    if (!main || main->hasSurfaceWheel())
        return false;
    return main->onHostMouseWheel(negative);
}

void CEditorWindow::windowResized(int32_t width, int32_t height) noexcept
{
    if (m_sizeListener)
        m_sizeListener->windowResized(width, height);
}

} // namespace zek
