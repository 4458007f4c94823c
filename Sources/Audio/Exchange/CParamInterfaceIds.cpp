/*
 * Hands out one client's ids by searching onward from the last one given, so a released id is not
 * reused at once.
 */
#include "CParamInterfaceIds.h"

namespace zek
{

void CParamInterfaceIdCounter::reset(int32_t client) noexcept
{
    m_client = client;
    m_last = 0;
    m_held.clear();
}

int32_t CParamInterfaceIdCounter::acquire() noexcept
{
    if (m_client < 0 || m_client > kMaxClientNumber || m_held.count() >= kMaxIdsPerClient)
        return 0;
    int32_t n = m_last;
    for (int32_t tries = 0; tries < kMaxIdsPerClient; ++tries)
    {
        n = n >= kMaxIdsPerClient ? 1 : n + 1;
        int32_t id = makeInterfaceId(m_client, n);
        if (m_held.contains(id))
            continue;
        if (!m_held.insert(id))
            return 0;
        // Moved only on success. With m_last 65535 and n = 1 held, the search skips to 2.
        m_last = n;
        return id;
    }
    return 0;
}

void CParamInterfaceIdCounter::release(int32_t id) noexcept
{
    m_held.erase(id);
}

} // namespace zek
