/*
 * Binds each resource element name to its factory and its attribute registration, in one table
 * closed by an all-null entry.
 */
#include "UIResourcesCreators.h"

#include "CFontObject.h"
#include "CImageSetObject.h"

namespace zek
{

const CCreatorEntry kUIResourcesCreators[] = {
    {"font", &CFontObject::create, &CObject::initClassInfo},
    {"imageset", &CImageSetObject::create, &CImageSetObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIResourcesCreators() noexcept
{
    return creators::registerTable(kUIResourcesCreators);
}

} // namespace zek
