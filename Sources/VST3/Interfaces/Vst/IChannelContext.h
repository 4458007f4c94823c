// Information about the mixer channel that a plug-in instance sits on (name, colour, index...).
#pragma once

#include "Vst/IMessage.h"

namespace Steinberg::Vst::ChannelContext
{

class IInfoListener : public FUnknown
{
public:
    virtual tresult PLUGIN_API setChannelContextInfos(IAttributeList* list) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
};

// Attribute keys of the list passed to setChannelContextInfos.
inline constexpr CString kChannelNameKey = "channel name";
inline constexpr CString kChannelNameLengthKey = "channel name length";
inline constexpr CString kChannelColorKey = "channel color";
inline constexpr CString kChannelIndexKey = "channel index";

} // namespace Steinberg::Vst::ChannelContext
