/*
 * Turns the text attributes of an audio link element into typed fields and refuses the element if
 * they don't make sense. Both init methods run the base class's init first and return null on
 * success or an error record at the first failed check. Fields parsed before a failure keep their
 * new values, so an object whose init failed is only partly filled.
 */
#include "CAudioProcessLinkDef.h"

#include "CStringList.h"

namespace zek
{

// Cuts at the first slash: "osc/2" gives name "osc" and port 2, while plain "osc" gives port 0.
// The name is written even when the result is false.
bool CAudioProcessLinkDef::parseEnd(const CString& text, CString& name, int32_t& port, bool& badPort) noexcept
{
    const int slash = text.findChar('/');
    port = 0;
    badPort = false;
    if (slash >= 0)
    {
        port = text.substr(slash + 1).toInt(-1);
        name = text.substr(0, slash);
    }
    else
        name = text;
    // Tested before the name, so "/-3" is reported as a bad port; "/2" passes here and fails below
    // with badPort still false.
    if (port < 0)
    {
        badPort = true;
        return false;
    }
    return !name.isEmpty();
}

CErrorRecord* CAudioProcessLinkDef::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    const CString& src = getAttrString("src");
    const CString& dst = getAttrString("dst");
    if (src.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined.");
    if (dst.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined.");
    bool badPort = false;
    // badPort tells the two failures apart, so the message names the port or the process.
    if (!parseEnd(src, sourceName, sourcePort, badPort))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         badPort
                             ? "@zekstr_CAudioProcessLinkDef_init_InvalidSrcPort Invalid port in the 'src' "
                               "attribute value '%1' specified."
                             : "@zekstr_CAudioProcessLinkDef_init_InvalidSrcProcess Invalid process in the "
                               "'src' attribute value '%1' specified.",
                         src);
    if (!parseEnd(dst, destinationName, destinationPort, badPort))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         badPort
                             ? "@zekstr_CAudioProcessLinkDef_init_InvalidDstPort Invalid port in the 'dst' "
                               "attribute value '%1' specified."
                             : "@zekstr_CAudioProcessLinkDef_init_InvalidDstProcess Invalid process in the "
                               "'dst' attribute value '%1' specified.",
                         dst);
    const CString& state = getAttrString("state-id");
    // The current value is the fallback, so text that can't be read leaves -1 and passes the check
    // below; "-2" is refused.
    stateId = state.toInt(stateId);
    if (stateId < -1)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioProcessLinkDef_init_InvalidStateId Invalid state identifier '%1' "
                         "specified.",
                         state);
    CStringList pieces;
    getAttrString("bypass-state-id").split(pieces, ' ', true, true);
    for (int i = 0; i < pieces.count(); ++i)
    {
        bool ok = false;
        const int32_t id = pieces[i].toInt(-1, &ok);
        // Unlike a bad port, a bad entry is skipped without an error: "3 x -1 7" adds 3 and 7.
        if (ok && id >= 0)
            bypassStateIds.add(id);
    }
    return nullptr;
}

CErrorRecord* CAudioProcessLinkStateDef::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    param = getAttrString("param");
    // Only an empty name is refused; whether such a parameter exists is not checked here.
    if (param.isEmpty())
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioProcessLinkStateDef_init_InvalidParam Invalid parameter name specified.");
    return nullptr;
}

} // namespace zek
