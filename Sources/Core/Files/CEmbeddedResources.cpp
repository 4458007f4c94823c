/*
 * Maps resource names to bytes that stay in the constant tables: registering reads each blob's
 * length prefix and stores a pointer past it, a look-up returns a pointer into the map, and
 * freeing destroys the map. The calls share g_resourceMap without a lock; before registration or
 * after freeing, look-ups find nothing.
 */
#include "CEmbeddedResources.h"

#include "CByteOrder.h"
#include "CString.h"
#include "CTreeMap.h"

#include <new>

namespace zek
{

namespace
{
using CResourceMap = CTreeMap<CString, CResourceBlob>;

// Made on first registration and released by freeResourceMapNodes, so that no destructor runs at exit
// after the pools are gone.
CResourceMap* g_resourceMap = nullptr;

uint32_t blobSize(const uint8_t* blob)
{
    return loadLE32(blob);
}
} // namespace

bool registerEmbeddedResources(const CEmbeddedResourceEntry* table) noexcept
{
    if (!g_resourceMap)
    {
        void* block = poolAlloc(sizeof(CResourceMap));
        if (!block)
            return false;
        g_resourceMap = new (block) CResourceMap();
    }
    for (const CEmbeddedResourceEntry* entry = table; entry && entry->blob; ++entry)
    {
        auto* node = g_resourceMap->findOrInsert(CString(entry->name));
        if (!node)
            return false;
        // A blob starting 03 00 00 00 gives size 3 and data at blob + 4, and the table must
        // outlive the map.
        node->value = CResourceBlob{entry->blob + 4, blobSize(entry->blob)};
    }
    return true;
}

const CResourceBlob* findEmbeddedResource(const CString& name) noexcept
{
    return g_resourceMap ? g_resourceMap->findValue(name) : nullptr;
}

void freeResourceMapNodes() noexcept
{
    if (!g_resourceMap)
        return;
    g_resourceMap->~CResourceMap();
    poolFree(g_resourceMap);
    g_resourceMap = nullptr;
}

} // namespace zek
