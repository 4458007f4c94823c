/*
 * Parses a compiled-in key=value text into a global map that is then read by key, and keeps the
 * author name beside it. Lookups find nothing until initBuildInfo has run, and shutdownBuildInfo
 * empties both globals again. The getters return references, not copies, so a caller must not keep
 * one past the shutdown.
 */
#include "CBuildInfo.h"

#include "CStringList.h"

#include <cstring>

#ifndef ZEK_BUNDLE_ID
#define ZEK_BUNDLE_ID "com.zekoran.lmn226"
#endif
#ifndef ZEK_AUTHOR_NAME
#define ZEK_AUTHOR_NAME "Zekoran"
#endif

namespace zek
{

const char* const kBuildInfoText = "_build-arch-list=x86_64;"
                                   "_build-plat=gcc-linux64;"
                                   "_bundle-id=" ZEK_BUNDLE_ID ";"
                                   "_is-release-version=true;"
                                   "_plugin-format=VST3";
const char* const kAuthorNameText = ZEK_AUTHOR_NAME;

namespace
{
CBuildInfoMap g_buildInfo;
CString g_authorName;
} // namespace

bool parseBuildInfo(CBuildInfoMap& map, const char* text) noexcept
{
    map.clear();
    if (!text)
        return true;
    CStringList pieces;
    CString whole(text);
    // A length other than strlen's means the text was not copied in full. The split is then
    // skipped, so the loop has no pieces to visit and the map stays empty.
    bool complete =
        whole.length() == static_cast<int>(std::strlen(text)) && whole.split(pieces, ';', true, true);
    for (const CString* piece : pieces)
    {
        CStringList parts;
        // A piece that fails is left out, but the ones after it are still read.
        if (!piece->split(parts, '=', false, true) || parts.isEmpty())
        {
            complete = false;
            continue;
        }
        CBuildInfoMap::Node* node = map.findOrInsert(parts[0]);
        if (!node)
        {
            complete = false;
            continue;
        }
        // "k=1=2" stores 1 under k, and a later "k=5" overwrites it with 5.
        node->value.assign(parts.count() > 1 ? parts[1] : CString::empty);
    }
    return complete;
}

void initBuildInfo() noexcept
{
    parseBuildInfo(g_buildInfo, kBuildInfoText);
    g_authorName.setFromCString(kAuthorNameText);
}

void shutdownBuildInfo() noexcept
{
    g_buildInfo.clear();
    CString released(static_cast<CString&&>(g_authorName)); // takes the text block and frees it
}

const CString& buildInfoValue(const char* key) noexcept
{
    const CString* value = g_buildInfo.findValue(CString(key));
    return value ? *value : CString::empty;
}

const CString& authorName() noexcept
{
    return g_authorName;
}

} // namespace zek
