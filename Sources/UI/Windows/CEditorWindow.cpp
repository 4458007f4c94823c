#include "CEditorWindow.h"

#include "CAppData.h"
#include "CArray.h"
#include "CConsoleQueue.h"
#include "CDataSetLoader.h"
#include "CDialogMemory.h"
#include "CFileDialog.h"
#include "CMainLoop.h"
#include "CObjectEnv.h"
#include "CStringList.h"
#include "CTimerQueued.h"
#include "CView.h"
#include "CWindowSharedData.h"
#include "CX11Platform.h"

#include <cmath>
#include <mutex>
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
// Whether a message window of root under title already says text (followed by its reason's words).
bool isMessageShown(CView* root, const char* title, const CString& text) noexcept
{
    for (int i = 0; i < root->childCount(); ++i)
    {
        auto* popup = dynamic_cast<CView*>(root->childAt(i));
        if (!popup || !popup->getAttrBool("is-root-view") ||
            !popup->getAttrString("title").equalsChars(title))
            continue;
        const CString& shown = popup->getAttrString("title-message");
        if (shown == text || shown.substr(0, text.length() + 1) == CString(text, "\n"))
            return true;
    }
    return false;
}

// The open editor windows, newest last (main thread only).
CArray<CEditorWindow*>& openEditors() noexcept
{
    static CArray<CEditorWindow*> list;
    return list;
}

// Failed saves that the settings stores cannot hand to the window that asked (the colour scheme written at
// the end of a change): shown as "Not saved" in the open editor of the instance whose change it was (the
// newest editor when none is that instance's), on the main thread. One change may fail several saves in a row
// (each item of a scheme, each batch of the change): the failures of one instance told before the main
// thread shows them become one window (the first in words, the others logged), and a message already on
// screen is not opened again (a new "Not saved" window replaces the one open, so a second opening of the same
// words would only flicker).
class CEditorSaveReport final : public CAppDataSaveReport
{
public:
    void saveFailed(const CString& text, CErrorRecord* reason) noexcept override
    {
        saveFailedFrom(text, reason, 0);
    }

    void saveFailedFrom(const CString& text, CErrorRecord* reason, uint64_t origin) noexcept override
    {
        bool post = false;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            Pending* pending = nullptr;
            for (Pending* p : m_pending)
                if (p->origin == origin)
                    pending = p;
            if (!pending)
            {
                pending = new (std::nothrow) Pending{origin, text, reason, CStringList()};
                if (pending && m_pending.add(pending))
                    reason = nullptr;
                else
                {
                    delete pending;
                    pending = nullptr;
                }
            }
            else
            {
                bool known = pending->text == text;
                for (int i = 0; i < pending->more.count() && !known; ++i)
                    known = pending->more[i] == text;
                if (!known)
                    pending->more.add(text);
            }
            post = pending && !m_posted;
            if (post)
                m_posted = true;
        }
        logAndFreeError(reason);
        if (!post)
            return;
        if (CErrorRecord* err = CMainLoop::post(&show, this))
        {
            freeError(err);
            show(this);
        }
    }

private:
    struct Pending
    {
        uint64_t origin;
        CString text;
        CErrorRecord* reason;
        CStringList more;
    };

    static void show(void* context) noexcept
    {
        auto* self = static_cast<CEditorSaveReport*>(context);
        CArray<Pending*> pending;
        {
            std::lock_guard<std::mutex> guard(self->m_mutex);
            pending = static_cast<CArray<Pending*>&&>(self->m_pending);
            self->m_pending = CArray<Pending*>();
            self->m_posted = false;
        }
        for (Pending* p : pending)
        {
            for (int i = 0; i < p->more.count(); ++i)
                logAndFreeError(makeError(nullptr, ZEK_HERE, CString::empty,
                                          "@zekstr_CEditorWindow_saveFailed_More Also not saved: %1",
                                          p->more[i]));
            CView* view = rootOf(editorOf(p->origin));
            if (view && !isShown(view, p->text))
                view->showSaveError(p->text, p->reason);
            else
                logAndFreeError(p->reason);
            delete p;
        }
    }
    // The open editor of the instance origin, else the newest open editor (null: none).
    static CEditorWindow* editorOf(uint64_t origin) noexcept
    {
        CArray<CEditorWindow*>& editors = openEditors();
        for (int i = editors.count() - 1; i >= 0 && origin; --i)
            if (CDialogMemory::instanceOf(editors[i]->uiRoot()) == origin)
                return editors[i];
        return editors.isEmpty() ? nullptr : editors[editors.count() - 1];
    }
    static CView* rootOf(CEditorWindow* editor) noexcept
    {
        CWindowRenderer* main = editor ? editor->renderer() : nullptr;
        return main ? main->rootView() : nullptr;
    }
    static bool isShown(CView* root, const CString& text) noexcept
    {
        return isMessageShown(root, "Not saved", text);
    }

    std::mutex m_mutex;
    CArray<Pending*> m_pending;
    bool m_posted = false;
};

// The audio threads' notices (a refusal or a failure the user hears), drained on the main thread: shown in
// the newest open editor's message window under "Audio processing", unless a window there says it already
// (a refusal repeated block after block opens one window). With no editor open they are only logged.
class CEditorAudioNotices final : public CConsoleNoticeSink
{
public:
    static constexpr const char* kTitle = "Audio processing";

    void showNotice(const char* text) noexcept override
    {
        CArray<CEditorWindow*>& editors = openEditors();
        CWindowRenderer* main = editors.isEmpty() ? nullptr : editors[editors.count() - 1]->renderer();
        CView* root = main ? main->rootView() : nullptr;
        const CString line(text);
        if (root && !isMessageShown(root, kTitle, line))
            root->showFailure(CString(kTitle), line, nullptr);
    }
};

CEditorSaveReport& saveReport() noexcept
{
    static CEditorSaveReport report;
    return report;
}

// Refusals of settings edits the stores kept after the window that asked for them went: said as failed
// saves are, in the newest open editor; attached to the stores while any editor is open, so that one refused
// with none open shows in the next one.
class CEditorKeptRefusals final : public CAppDataViewListener
{
public:
    void keptEditRefused(const CString& text, CErrorRecord* reason) noexcept override
    {
        saveReport().saveFailed(text, reason);
    }
};

CEditorKeptRefusals& keptRefusals() noexcept
{
    static CEditorKeptRefusals refusals;
    return refusals;
}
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
    CAppData::installSaveReport(&saveReport());
    static CEditorAudioNotices s_notices;
    setAudioNoticeSink(&s_notices);
    (void)openEditors().add(this);
    CAppData::attachView(keptRefusals());
    if (CMainLoop::addTimer(kShownCheckMs, &onShownCheck, this, m_shownCheck) != 0)
        m_shownCheck = 0;
    return nullptr;
}

void CEditorWindow::onShownCheck(void* context) noexcept
{
    static_cast<CEditorWindow*>(context)->checkShown();
}

bool CEditorWindow::anyWindowViewable() noexcept
{
    CWindowRenderer* main = renderer();
    CWindowSharedData* data = main ? main->sharedData() : nullptr;
    // Without a window to ask about, nothing is known to be hidden.
    if (!data || !m_platform || !m_platform->isOpen())
        return true;
    if (main->isOpen() && m_platform->isViewable(main->nativeWindow()))
        return true;
    for (int32_t i = 0; i < data->openWindowCount(); ++i)
    {
        auto* window = dynamic_cast<CWindowRenderer*>(m_root->findObject(data->openWindowPath(i)));
        if (window && window != main && window->isOpen() && m_platform->isViewable(window->nativeWindow()))
            return true;
    }
    return false;
}

void CEditorWindow::checkShown() noexcept
{
    if (m_root)
        setAsleep(!anyWindowViewable());
}

bool CEditorWindow::windowPainting() noexcept
{
    if (!m_asleep)
        return true;
    // A paint of damage asked for before the tree slept is no exposure: it stays asleep while hidden.
    if (!anyWindowViewable())
        return false;
    setAsleep(false);
    return true;
}

void CEditorWindow::setAsleep(bool asleep) noexcept
{
    if (asleep == m_asleep || !m_root)
        return;
    m_asleep = asleep;
    CTimerQueued::setAsleep(m_root->env(), asleep);
    if (m_sizeListener)
        m_sizeListener->windowSleeping(asleep);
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
    if (editors.isEmpty())
        CAppData::detachView(keptRefusals());
    if (m_shownCheck)
    {
        CMainLoop::removeTimer(m_shownCheck);
        m_shownCheck = 0;
    }
    if (m_root && m_asleep)
        CTimerQueued::forgetAsleep(m_root->env());
    m_asleep = false;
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
