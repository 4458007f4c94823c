// A store listener of the panels: when its store item changes it runs one event on its owner through the
// event bridge ("shared-banks-update", "default-preset-update"), so the owner reloads on the main thread.
//
// Life cycle: a member of its owner, named with the event at construction; the owner sets itself and the
// store through CAppData::listenTo and clears both in dropLinks. Threads: onUpdate runs on the notifying
// thread and only posts. Failure: without an owner it does nothing.
#pragma once

#include "CAppData.h"
#include "CString.h"

namespace zek
{

template<class T>
class CBridgedStoreListener : public CAppDataListener<T>
{
public:
    // event: the owner's event, a string of static storage.
    explicit CBridgedStoreListener(const char* event) noexcept : m_event(event) {}

    void onUpdate(CUpdateData*) noexcept override
    {
        if (T* owner = this->m_owner)
            owner->runEventBridged(owner->getFullName(), CString(m_event), nullptr);
    }

private:
    const char* m_event;
};

} // namespace zek
