// The glue tests' stand-in for the editor's content: a mapped plain X child of 558 x 214 under the host's
// window, where the product's user interface opens its window. Keys are taken while "focused", the host's
// wheel until "surfaceWheel". The test bundle registers it as its editor's content, as do the in-process
// editor tests.
#pragma once

#include "CAudioWrapperVST3Editor.h"
#include "CX11Window.h"

#include <new>

namespace zek::test
{

class CPlaceholderContent : public CAudioWrapperVST3EditorContent
{
public:
    CErrorRecord* open(CObject*, uint64_t parent, double, CAudioWrapperVST3EditorHost* h) noexcept override
    {
        host = h;
        if (!window.create(parent, 558, 214))
            return makeError(nullptr, ZEK_HERE, CString::empty, CString("no window"));
        return nullptr;
    }
    void close() noexcept override { window.destroy(); }
    bool size(int32_t& width, int32_t& height) noexcept override
    {
        width = 558;
        height = 214;
        return window.isOpen();
    }
    bool keyDown(char16_t key, int16_t, int16_t) noexcept override
    {
        lastKey = key;
        return focused;
    }
    bool wheel(bool) noexcept override
    {
        ++wheels;
        return !surfaceWheel;
    }
    CX11Window window;
    CAudioWrapperVST3EditorHost* host = nullptr;
    static inline bool focused = false;
    static inline bool surfaceWheel = false;
    static inline char16_t lastKey = 0;
    static inline int wheels = 0;
};

class CPlaceholderFactory : public CAudioWrapperVST3EditorContentFactory
{
public:
    CAudioWrapperVST3EditorContent* create() noexcept override
    {
        return new (std::nothrow) CPlaceholderContent();
    }
};

// The one factory of a program or module.
inline CPlaceholderFactory g_placeholders;

} // namespace zek::test
