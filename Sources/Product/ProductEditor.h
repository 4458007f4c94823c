// The editor's content in the product: the glue's editor content (CAudioWrapperVST3EditorContent) over the
// windows room's editor window (CEditorWindow), which loads a user-interface data set and opens its main
// window in the host's window. The module's start-up registers one factory (registerProductEditor); each
// attached editor gets its own content. Keys arrive as the host's VST3 virtual key codes and become the
// windows' private codes here.
//
// Threads: the host's main thread. Failure: as the editor window's.
#pragma once

#include "CAudioWrapperVST3Editor.h"
#include "CEditorWindow.h"
#include "CString.h"

namespace zek
{

class CProductEditorContent : public CAudioWrapperVST3EditorContent, public CWindowSizeListener
{
public:
    explicit CProductEditorContent(const CString& dataName) noexcept : m_window(dataName) {}

    [[nodiscard]] CErrorRecord* open(CObject* uiRoot, uint64_t parent, double scale,
                                     CAudioWrapperVST3EditorHost* host) noexcept override;
    void close() noexcept override;
    bool size(int32_t& width, int32_t& height) noexcept override { return m_window.size(width, height); }
    bool keyDown(char16_t key, int16_t keyCode, int16_t modifiers) noexcept override;
    bool wheel(bool negative) noexcept override { return m_window.hostWheel(negative); }
    void setVisualScale(double scale) noexcept override { m_window.setVisualScale(scale); }
    void windowResized(int32_t width, int32_t height) noexcept override;
    // Passed on to the editor view (the instance's own periodic work rests with the window).
    void windowSleeping(bool asleep) noexcept override;

    // The windows' key code of a host key (VST3 virtual key code, else the character); 0: none.
    static int32_t privateKeyCode(char16_t key, int16_t keyCode) noexcept;
    CEditorWindow& window() noexcept { return m_window; }

private:
    CEditorWindow m_window;
    CAudioWrapperVST3EditorHost* m_host = nullptr;
};

class CProductEditorFactory : public CAudioWrapperVST3EditorContentFactory
{
public:
    CAudioWrapperVST3EditorContent* create() noexcept override;
    // The data set the next contents load.
    void setDataName(const CString& name) noexcept { m_dataName = name; }

private:
    CString m_dataName;
};

// Registers the editor content over dataName ("UserInterface.xml" in the product) with the glue's editor
// view; a later call names the data set of the editors opened after it. On the main thread.
void registerProductEditor(const char* dataName) noexcept;

} // namespace zek
