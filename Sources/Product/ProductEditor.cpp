/*
 * Carries the host's calls to one editor window, and the window's size and sleep reports back to
 * the host. The host pointer is set before the window opens and cleared after it has closed, so
 * reports made during either call still get through. Keys are first turned into the windows' own
 * codes, and a key without one is refused. One factory, shared by all registrations, makes the
 * contents.
 */
#include "ProductEditor.h"

#include "CUIInputRules.h"

#include <new>

namespace zek
{

namespace
{

// The host's virtual key codes (VST3 VirtualKeyCodes) that the windows know.
enum : int16_t
{
    kKeyBack = 1,
    kKeyTab = 2,
    kKeyReturn = 4,
    kKeyEscape = 6,
    kKeySpace = 7,
    kKeyEnd = 9,
    kKeyHome = 10,
    kKeyLeft = 11,
    kKeyUp = 12,
    kKeyRight = 13,
    kKeyDown = 14,
    kKeyPageUp = 15,
    kKeyPageDown = 16,
    kKeyEnter = 19,
    kKeyDelete = 22,
};

} // namespace

int32_t CProductEditorContent::privateKeyCode(char16_t key, int16_t keyCode) noexcept
{
    switch (keyCode)
    {
        case kKeyBack:
            return CUIInputRules::kBackspace;
        case kKeyTab:
            return CUIInputRules::kTab;
        // Codes 4 and 19 give the same result, so the windows cannot tell the two keys apart.
        case kKeyReturn:
        case kKeyEnter:
            return CUIInputRules::kReturn;
        case kKeyEscape:
            return CUIInputRules::kEscape;
        case kKeySpace:
            return ' ';
        case kKeyEnd:
            return CUIInputRules::kEnd;
        case kKeyHome:
            return CUIInputRules::kHome;
        case kKeyLeft:
            return CUIInputRules::kLeft;
        case kKeyUp:
            return CUIInputRules::kUp;
        case kKeyRight:
            return CUIInputRules::kRight;
        case kKeyDown:
            return CUIInputRules::kDown;
        case kKeyPageUp:
            return CUIInputRules::kPageUp;
        case kKeyPageDown:
            return CUIInputRules::kPageDown;
        case kKeyDelete:
            return CUIInputRules::kForwardDelete;
        default:
            break;
    }
    // Reached only when the virtual code is not listed above: a listed code wins over whatever
    // character came with it.
    return CUIInputRules::keyCodeFromUcs(uint32_t(key));
}

void CProductEditorContent::windowSleeping(bool asleep) noexcept
{
    if (m_host)
        m_host->contentSleeping(asleep);
}

CErrorRecord* CProductEditorContent::open(CObject* uiRoot, uint64_t, double,
                                          CAudioWrapperVST3EditorHost* host) noexcept
{
    // The parent and the scale reach the window through the root's "ParentWindow" and "VisualScale".
    m_host = host;
    // On error m_host stays set until close.
    return m_window.open(uiRoot, this);
}

void CProductEditorContent::close() noexcept
{
    m_window.close();
    m_host = nullptr;
}

bool CProductEditorContent::keyDown(char16_t key, int16_t keyCode, int16_t modifiers) noexcept
{
    const int32_t code = privateKeyCode(key, keyCode);
    if (code == 0)
        return false;
    // Command and Control share one flag, so either of them sets it.
    return m_window.keyPress(code, (modifiers & kAlternateKey) != 0,
                             (modifiers & (kCommandKey | kControlKey)) != 0, (modifiers & kShiftKey) != 0);
}

void CProductEditorContent::windowResized(int32_t width, int32_t height) noexcept
{
    if (m_host)
        m_host->contentResized(width, height);
}

CAudioWrapperVST3EditorContent* CProductEditorFactory::create() noexcept
{
    return new (std::nothrow) CProductEditorContent(m_dataName);
}

void registerProductEditor(const char* dataName) noexcept
{
    // Static because the editor view is given its address; a later call only changes the name.
    static CProductEditorFactory factory;
    factory.setDataName(CString(dataName));
    CAudioWrapperVST3Editor::setContentFactory(&factory);
}

} // namespace zek
