/*
 * Supplies the empty default bodies of the report operations, so a view overrides just those it
 * needs, and connects the view with its meter listeners. init checks both combining modes and
 * finds the routing lists before it touches the listener list, so an error return leaves the
 * earlier list and attachments as they were. Only then does it rebuild the list from the view's
 * direct children.
 */
#include "CLevelMeterListenerOwner.h"

#include "CLevelMeterListener.h"
#include "CObject.h"
#include "CValueList.h"

namespace zek
{

void CLevelMeterListenerOwner::updateBandLevel(int32_t, int32_t, double) noexcept
{
}

void CLevelMeterListenerOwner::updateChannelLevel(int32_t, int32_t, double) noexcept
{
}

void CLevelMeterListenerOwner::setRawValues(int32_t, int32_t, double, double, double) noexcept
{
}

void CLevelMeterListenerOwner::onChannelCountChanged(int32_t) noexcept
{
}

int32_t CLevelMeterListenerOwner::comboModeOf(const CString& text) noexcept
{
    // The place in this table is the ComboMode value, so it must keep the enum's order: "avg" is
    // found at 3, which is kComboAvg.
    static const char* const kNames[] = {"sum", "max", "min", "avg", "rms"};
    for (int32_t i = 0; i < 5; ++i)
        if (text.equalsChars(kNames[i]))
            return i;
    return -1;
}

CErrorRecord* CLevelMeterListenerOwner::init(CObject* view) noexcept
{
    isLayoutChanged = true;
    const int32_t mode = comboModeOf(view->getAttrString("combo-mode"));
    if (mode < 0)
        return makeError(nullptr, ZEK_HERE, CString(),
                         "@zekstr_CLevelMeterBase_init_InvalidComboMode Invalid combo mode.");
    comboMode = mode;
    const int32_t peakMode = comboModeOf(view->getAttrString("combo-mode-peak"));
    if (peakMode < 0)
        return makeError(nullptr, ZEK_HERE, CString(),
                         "@zekstr_CLevelMeterBase_init_InvalidComboModePeak Invalid peak combo mode.");
    comboModePeak = peakMode;
    CValueList* channels = nullptr;
    CValueList* labels = nullptr;
    // Without routing both pointers stay null, which attachOwner accepts.
    if (view->getAttrBool("use-channel-routing"))
    {
        if (CErrorRecord* err = view->findObjectByAttr(channels, CString("audio-channels-list"), false))
            return wrapError(err, ZEK_HERE);
        if (CErrorRecord* err = view->findObjectByAttr(labels, CString("audio-in-channel-labels"), false))
            return wrapError(err, ZEK_HERE);
    }
    listeners.clear();
    for (int i = 0; i < view->childCount(); ++i)
        if (auto* listener = dynamic_cast<CLevelMeterListener*>(view->childAt(i)))
        {
            // Taken before the add, so the index equals the listener's place in the list.
            const int32_t index = listeners.count();
            if (!listeners.add(listener))
                break;
            listener->attachOwner(index, channels, labels);
        }
    return nullptr;
}

} // namespace zek
