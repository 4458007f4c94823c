// The editor view interfaces, the host frame that resizes it, content scaling, and the run loop that a
// Linux host offers for file-descriptor and timer callbacks.
#pragma once

#include "Base/FUnknown.h"

namespace Steinberg
{

struct ViewRect
{
    int32 left = 0;
    int32 top = 0;
    int32 right = 0;
    int32 bottom = 0;

    // The right and bottom edges lie just outside the rectangle: left 10 and right 110 give a
    // width of 100. Nothing is clamped, so swapped edges give a negative size.
    int32 getWidth() const { return right - left; }
    int32 getHeight() const { return bottom - top; }
};

// Platform type names passed to isPlatformTypeSupported and attached.
inline constexpr FIDString kPlatformTypeHWND = "HWND";
inline constexpr FIDString kPlatformTypeHIView = "HIView";
inline constexpr FIDString kPlatformTypeNSView = "NSView";
inline constexpr FIDString kPlatformTypeUIView = "UIView";
inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// Declared ahead because the view and the frame refer to each other: setFrame takes a frame, and
// resizeView takes a view.
class IPlugFrame;

class IPlugView : public FUnknown
{
public:
    virtual tresult PLUGIN_API isPlatformTypeSupported(FIDString type) = 0;
    // The type says how to read parent. For X11EmbedWindowID the pointer's value is itself the
    // window id and must not be dereferenced.
    virtual tresult PLUGIN_API attached(void* parent, FIDString type) = 0;
    virtual tresult PLUGIN_API removed() = 0;
    virtual tresult PLUGIN_API onWheel(float distance) = 0;
    virtual tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult PLUGIN_API getSize(ViewRect* size) = 0;
    virtual tresult PLUGIN_API onSize(ViewRect* newSize) = 0;
    virtual tresult PLUGIN_API onFocus(TBool state) = 0;
    virtual tresult PLUGIN_API setFrame(IPlugFrame* frame) = 0;
    virtual tresult PLUGIN_API canResize() = 0;
    // The rectangle goes both ways: the host proposes a size, and the view may change it in place
    // to one it accepts.
    virtual tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

class IPlugFrame : public FUnknown
{
public:
    // A request from the view, not a finished resize. The host answers an accepted one by calling
    // onSize on the view, possibly before this call returns.
    virtual tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

// Kept apart from IPlugView under its own id, so a host finds out by queryInterface whether a view
// supports scaling.
class IPlugViewContentScaleSupport : public FUnknown
{
public:
    using ScaleFactor = float;

    // The factor is a ratio and not a percentage: 1.5 means 150 percent.
    virtual tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
};

namespace Linux
{

using FileDescriptor = int;
using TimerInterval = uint64;

// The callback returns nothing, so a handler has to deal with read errors on the descriptor
// itself.
class IEventHandler : public FUnknown
{
public:
    virtual void PLUGIN_API onFDIsSet(FileDescriptor fd) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

class ITimerHandler : public FUnknown
{
public:
    virtual void PLUGIN_API onTimer() = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

// A plug-in gets this from the host, usually by querying the IPlugFrame given to setFrame.
// Handlers must be unregistered before they are destroyed, or the loop would call into freed
// objects.
class IRunLoop : public FUnknown
{
public:
    virtual tresult PLUGIN_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    // Takes the handler without a descriptor, so one handler registered for two descriptors cannot
    // name which of them to drop.
    virtual tresult PLUGIN_API unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult PLUGIN_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult PLUGIN_API unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

} // namespace Linux
} // namespace Steinberg
