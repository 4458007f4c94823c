/*
 * Lists the creatable types of this group by name, each with its factory and class-information
 * function, and registers them in one call.
 */
#include "UIStylesCreators.h"

#include "CColorSwatch.h"
#include "CDynamicColor.h"
#include "CDynamicPalette.h"
#include "CGlobalSettings.h"
#include "CStyle.h"

namespace zek
{

// Swatches add no attributes, hence CObject::initClassInfo. The all-null row ends the table; add
// entries above it.
const CCreatorEntry kUIStylesCreators[] = {
    {"ui:dynamic-palette", &CDynamicPalette::create, &CDynamicPalette::initClassInfo},
    {"ui:dynamic-color", &CDynamicColor::create, &CDynamicColor::initClassInfo},
    {"ui:color-swatch", &CColorSwatch::create, &CObject::initClassInfo},
    {"ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::initClassInfo},
    {"ui:style", &CStyle::create, &CStyle::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIStylesCreators() noexcept
{
    return creators::registerTable(kUIStylesCreators);
}

} // namespace zek
