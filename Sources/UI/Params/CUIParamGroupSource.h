// What a ui-param needs of a group selector: its current group. A selector implements it beside its CObject
// line and fires "group-change" with the argument "index" (the new group) when the group changes; a
// ui-param whose "group-selector" names it follows that event.
#pragma once

#include <cstdint>

namespace zek
{

class CUIParamGroupSource
{
public:
    virtual ~CUIParamGroupSource() = default;
    virtual int32_t getGroupIndex() noexcept = 0;
};

} // namespace zek
