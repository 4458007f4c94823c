// The module's embedded resources: a constant table generated at build time (tools/embed,
// zek_embed_resources in cmake/ZekEmbed.cmake) and the map by name that the resource reader looks in.
#pragma once

#include <cstdint>

namespace zek
{

class CString;

// One table entry. A blob is its byte count (u32, little-endian) followed by that many bytes. A table
// ends with an entry whose blob is null.
struct CEmbeddedResourceEntry
{
    const uint8_t* blob;
    const char* name;
};

// A registered resource: its bytes (just after the blob's count) and their number.
struct CResourceBlob
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// Adds every entry of a table to the map, in table order (a later entry of the same name wins). False
// when memory ran out (the entries before stay registered). Called at start-up, before any reader runs.
bool registerEmbeddedResources(const CEmbeddedResourceEntry* table) noexcept;
// The resource of that name, or null.
const CResourceBlob* findEmbeddedResource(const CString& name) noexcept;
// Releases the map's nodes and names (at module unload); the resource bytes belong to the module.
void freeResourceMapNodes() noexcept;

} // namespace zek
