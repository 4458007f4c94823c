/*
 * Ties the object services to program start-up and unload: a table gives the creation and
 * class-info functions for each creator name, and a pair of functions sets up and takes down what
 * the services share.
 */
#include "ObjectServices.h"

#include "CAppData.h"
#include "CAttrDoubler.h"
#include "CMainLoopPoster.h"
#include "CSharedAttribute.h"
#include "CTimerQueued.h"
#include "CUIEventBridge.h"

namespace zek
{

const CCreatorEntry kObjectServiceCreatorTable[] = {
    {"core:timer", &CTimerQueued::create, &CTimerQueued::initClassInfo},
    {"core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::initClassInfo},
    {"core:attr-doubler", &CAttrDoubler::create, &CAttrDoubler::initClassInfo},
    {"ui:ui-event-bridge", &CStdEventBridge::create, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

[[nodiscard]] CErrorRecord* registerObjectServiceCreators() noexcept
{
    return creators::registerTable(kObjectServiceCreatorTable);
}

void initObjectServices() noexcept
{
    initAppDataStores();
    installMainLoopPoster();
}

void shutdownObjectServices() noexcept
{
    // Takes down in reverse order of the set-up, with the registry of pending events freed in
    // between.
    removeMainLoopPoster();
    CUIEventBridge::shutdownRegistry();
    shutdownAppDataStores();
}

} // namespace zek
