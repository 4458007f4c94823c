/*
 * Fills a value list with texts read from the audio side. Init turns the mode text into an index,
 * binds the client and group selector that mode needs, and creates ui-param children, which
 * register themselves in m_params under their kind. From then on notices from those sources, and
 * changed attributes, go through rebuild, and buildValues picks the builder for the mode. The flag
 * m_isReady stands between the two halves: registration and activity notices maintain it from
 * m_requiredKinds and m_params, and buildValues yields an empty list while it is false.
 */
#include "CValueListAudio.h"

#include "CAttrMap.h"
#include "CClassInfo.h"
#include "CParamBridge.h"
#include "CTextFormat.h"
#include "CUIParam.h"
#include "EventArgs.h"
#include "UIConventions.h"

namespace zek
{

namespace
{
const CString kUpdateValues("update-values");
const CString kGroupChange("group-change");
const CString kReserve("Reserve");
const CString kUnknown("?");

// Mode texts in mode order.
const char* const kModes[] = {
    "manual",        "audio-groups", "audio-curgroup",       "audio-channels",   "audio-ins",
    "audio-min-max", "audio-outs",   "audio-routing-labels", "audio-enum-value", "audio-param-values"};
// The index found here becomes m_routingLabelMode and is compared with the RoutingLabelMode
// values, so the order must match that enum: "active-groups" has to stay at 4.
const char* const kLabelModes[] = {"full",
                                   "active-channels",
                                   "active-channel-names",
                                   "active-in-channel-labels",
                                   "active-groups",
                                   "active-groups-with-channels",
                                   "active-group-per-channel"};

// Ties a kind to the short name its ui-param registers with and to the bridge that init gives the
// child in the routing label mode.
struct KindName
{
    int32_t kind;
    const char* name;
    const char* bridge;
};
// The bridge may be null only for kinds that init's routing label loop does not visit, because
// that loop builds a string from it without a check.
const KindName kKinds[] = {
    {CValueListAudio::kKindGrouping, "ui-param-grouping", "ui.grouping-bridge"},
    {CValueListAudio::kKindGroupNames, "ui-param-group-names", "ui.group-names-bridge"},
    {CValueListAudio::kKindInChannelNames, "ui-param-in-channel-names", "ui.in-channel-names-bridge"},
    {CValueListAudio::kKindInRouting, "ui-param-in-routing", "ui.in-routing-bridge"},
    {CValueListAudio::kKindMsPairs, "ui-param-ms-pairs", "ui.ms-pairs-bridge"},
    {CValueListAudio::kKindSidechain, "ui-param-sidechain", "ui.sidechain-bridge"},
    {CValueListAudio::kKindChannelMute, "ui-param-channel-mute", "ui.sidechain-mute-bridge"},
    {CValueListAudio::kKindValue, "ui-param-value", nullptr},
    {CValueListAudio::kKindGroupColor, "ui-param-group-color", nullptr},
};

// The table length N is deduced from the array, so adding a text needs no change here. The
// comparison is with whole entries, and -1 means no match, which init turns into an error.
template<size_t N>
int32_t indexOfText(const char* const (&table)[N], const CString& text) noexcept
{
    for (size_t i = 0; i < N; ++i)
    {
        if (text.equalsChars(table[i]))
            return int32_t(i);
    }
    return -1;
}

const KindName* kindOf(const CString& shortName) noexcept
{
    for (const KindName& k : kKinds)
    {
        if (shortName.equalsChars(k.name))
            return &k;
    }
    return nullptr;
}

const KindName* entryOf(int32_t kind) noexcept
{
    for (const KindName& k : kKinds)
    {
        if (k.kind == kind)
            return &k;
    }
    return nullptr;
}

CString orUnknown(const CString& text) noexcept
{
    return text.isEmpty() ? kUnknown : text;
}
} // namespace

void CValueListAudio::initClassInfo(CClassInfo* info) noexcept
{
    CValueList::initClassInfo(info);
    using C = CValueListAudio;
    info->addAttribute("routing-label-show-all-groups", &attrThunk<C, &C::attrRoutingLabelShowAllGroups>);
    info->addAttribute("value-count", &attrThunk<C, &C::attrValueCount>);
    info->addEventWithArgs("group-change", &eventArgsThunk<C, &C::onGroupChange>);
}

CErrorRecord* CValueListAudio::init() noexcept
{
    if (CErrorRecord* err = CValueList::init())
        return wrapError(err, ZEK_HERE, getFullName());
    // The list is no view: nothing to disable.
    disableWhenAbsent = false;
    disableWhenInactive = false;
    const CString modeText = getAttrString("mode");
    // The position in kModes is the Mode value itself: "audio-ins" is found at 4, which is
    // kModeIns. An empty text matches no entry and so fails init as well.
    m_mode = indexOfText(kModes, modeText);
    if (m_mode < 0)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            CString("@zekstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: %1"),
            modeText);
    m_isHideReserve = getAttrBool("is-hide-reserve");
    m_requiredKinds.clear();
    const bool needsClient = m_mode == kModeGroups || m_mode == kModeChannels || m_mode == kModeIns ||
                             m_mode == kModeOuts || m_mode == kModeRoutingLabels;
    if (needsClient)
    {
        m_client.init(this, CString("ui.interface-client"), CString::empty, this, CString::empty);
        m_client.reportMissing = 1;
        // A missing client is an error only here. The builders check it again on each build and
        // just list nothing when it has gone.
        if (!m_client.resolve())
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             CString("@zekstr_CValueListAudio_updateValues_NoInterfaceClient Unable to "
                                     "locate interface client."));
    }
    // Required kinds and the group selector are set up before any child is made, because a child
    // registers while it initialises and readiness is then judged against m_requiredKinds.
    switch (m_mode)
    {
        case kModeGroups:
            m_requiredKinds.add(kKindGroupNames);
            m_client.listen(CString("update-group-count"), kUpdateValues);
            break;
        case kModeChannels:
            m_client.listen(CString("update-internal-channel-count"), kUpdateValues);
            break;
        case kModeIns:
        case kModeOuts:
            m_client.listen(CString("update-io-channel-counts"), kUpdateValues);
            break;
        case kModeRoutingLabels:
        {
            for (int32_t k : {kKindInRouting, kKindGroupNames, kKindInChannelNames, kKindGrouping})
                m_requiredKinds.add(k);
            const CString labelMode = getAttrString("routing-label-mode");
            m_routingLabelMode = indexOfText(kLabelModes, labelMode);
            if (m_routingLabelMode < 0)
                return makeError(
                    nullptr, ZEK_HERE, getFullName(),
                    CString("@zekstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid routing "
                            "label mode specified: %1"),
                    labelMode);
            // The two group modes collect groups whichever one is current, so they do not bind the
            // selector here; buildRoutingLabels binds it later if "routing-label-disable-current"
            // asks for it.
            if (m_routingLabelMode != kLabelsActiveGroups &&
                m_routingLabelMode != kLabelsActiveGroupsWithChannels)
                bindGroupSelector();
            m_client.listen(CString("update-io-channel-counts"), kUpdateValues);
            break;
        }
        case kModeCurGroup:
            m_requiredKinds.add(kKindGroupNames);
            bindGroupSelector();
            break;
        case kModeMinMax:
        {
            m_format.assign(getAttrString("format"));
            m_maxValue = getAttrDouble("max-value");
            m_minValue = getAttrDouble("min-value");
            const CString& style = getAttrString("format-id");
            // With a ui-param present, 1 or 2 is handed to the bridge as the style for converting
            // a position to text. Any other "format-id" gives -1, which makes buildMinMax use the
            // ui-param's own element texts instead.
            m_formatStyle = style.equalsChars("knob-circle")                                        ? 1
                            : style.equalsChars("automation-string") || style.equalsChars("normal") ? 2
                                                                                                    : -1;
            break;
        }
        case kModeEnumValue:
        case kModeParamValues:
            m_requiredKinds.add(kKindValue);
            break;
        default:
            break;
    }

    // The ui-param children; they register with the list as they initialise.
    const CString none;
    switch (m_mode)
    {
        case kModeGroups:
        case kModeCurGroup:
            if (CErrorRecord* err = makeParam("ui-param-group-names", CString("ui.group-names-bridge"), none))
                return err;
            break;
        case kModeIns:
            if (CErrorRecord* err =
                    makeParam("ui-param-in-channel-names", CString("ui.in-channel-names-bridge"), none))
                return err;
            break;
        case kModeMinMax:
        case kModeEnumValue:
        case kModeParamValues:
        {
            const CString bridge = getAttrString("bridge");
            // Without a bridge no child is made. "audio-min-max" does not list the value kind as
            // required, so it can then still print plain numbers between "min-value" and
            // "max-value".
            if (!bridge.isEmpty())
            {
                if (CErrorRecord* err = makeParam("ui-param-value", bridge, getAttrString("group-selector")))
                    return err;
            }
            break;
        }
        case kModeRoutingLabels:
            for (int32_t k : {kKindInChannelNames, kKindGroupNames, kKindGrouping, kKindInRouting,
                              kKindMsPairs, kKindSidechain, kKindChannelMute})
            {
                const KindName* kn = entryOf(k);
                const CString bridge(kn->bridge);
                const bool optional = k == kKindMsPairs || k == kKindSidechain || k == kKindChannelMute;
                // The optional kinds get a child only if their bridge object exists; otherwise the
                // labels are built without that information. They are not in m_requiredKinds, so
                // leaving one out does not hold the list back.
                if (optional && !findObject(bridge))
                    continue;
                if (CErrorRecord* err = makeParam(kn->name, bridge, none))
                    return err;
            }
            break;
        default:
            break;
    }
    return nullptr;
}

CErrorRecord* CValueListAudio::makeParam(const char* name, const CString& bridge,
                                         const CString& groupSelector) noexcept
{
    CAttrMap attrs;
    if (CAttrValue* v = attrs.findOrInsertChars("bridge"))
        v->setString(bridge);
    if (!groupSelector.isEmpty())
    {
        if (CAttrValue* v = attrs.findOrInsertChars("group-selector"))
            v->setString(groupSelector);
    }
    // The pointer is not kept from here: the list learns of its child through onRegisterUIParam,
    // which files it under the kind matching its name.
    CUIParam* param = nullptr;
    if (CErrorRecord* err = createChild(param, getAttrString("ui-param-tag"), CString(name), false, &attrs))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CValueListAudio::bindGroupSelector() noexcept
{
    m_groupSelector.init(this, CString::empty, CString::empty, this, CString("group-selector"));
    m_groupSelector.reportMissing = 1;
    m_groupSelector.listen(kGroupChange, kGroupChange);
    // Remembered so that buildRoutingLabels, which may also want the selector, does not bind it a
    // second time.
    m_selectorBound = true;
    CParamGroupSelector* selector = m_groupSelector.resolve();
    // The event only tells of later changes, so the present group is fetched once here. It is also
    // what onGroupChange compares the next index with.
    m_currentGroup = selector ? selector->getGroupIndex() : -1;
}

CUIParam* CValueListAudio::paramOf(int32_t kind) const noexcept
{
    const CValueListAudioParamInfo* info = m_params.findValue(kind);
    return info ? info->uiParam : nullptr;
}

bool CValueListAudio::isParamActive(int32_t kind) const noexcept
{
    const CValueListAudioParamInfo* info = m_params.findValue(kind);
    return info && info->uiParam && info->isActive;
}

bool CValueListAudio::computeReady() const noexcept
{
    // A required kind must have a record at all; its activity is judged in the second loop
    // together with that of the kinds nobody required.
    for (int32_t i = 0; i < m_requiredKinds.count(); ++i)
    {
        if (!m_params.contains(m_requiredKinds[i]))
            return false;
    }
    // This covers optional kinds too: once a sidechain ui-param has registered, its being inactive
    // makes the whole list not ready. With no required kinds and no records, as in a manual list
    // without children, the result is true.
    for (auto* node = m_params.first(); node; node = m_params.next(node))
    {
        if (!node->value.isActive)
            return false;
    }
    return true;
}

CErrorRecord* CValueListAudio::rebuild(const CString& file, int line) noexcept
{
    // The first build comes with the list's children; notices before it only record.
    if (state() < kStateChildsInit)
        return nullptr;
    // The caller's file and line are passed in, so the wrapped error points at the notice that led
    // to the rebuild and not at this helper.
    if (CErrorRecord* err = updateValues())
        return wrapError(err, file, line, getFullName());
    return nullptr;
}

void CValueListAudio::onRegisterUIParam(CUIParam* param) noexcept
{
    const KindName* kind = param ? kindOf(param->getShortName()) : nullptr;
    if (!kind)
        return;
    // There is one record per kind, so a second ui-param with the same short name replaces the
    // first.
    CValueListAudioParamInfo* info = &m_params.findOrInsert(kind->kind)->value;
    info->uiParam = param;
    // The record is complete, with the pointer set and the activity false, before checkActive
    // runs, because that call can lead back into setParamActive, which searches the records by
    // pointer.
    info->isActive = false;
    const bool active = param->checkActive();
    // checkActive may have reported through setParamActive; the record is found again.
    if ((info = m_params.findValue(kind->kind)) != nullptr)
        info->isActive = active;
    // Registration only refreshes the flag; it starts no rebuild of its own.
    m_isReady = computeReady();
}

CErrorRecord* CValueListAudio::setParamActive(CUIParam* param, bool active) noexcept
{
    for (int32_t i = 0; i < m_requiredKinds.count(); ++i)
    {
        if (!m_params.contains(m_requiredKinds[i]))
        {
            m_isReady = false;
            return nullptr;
        }
    }
    // Readiness is compared before and after the change. If two ui-params are inactive, activating
    // the first leaves it false both times and nothing is rebuilt; activating the second turns it
    // true and fills the list. A later deactivation turns it false again, and that rebuild empties
    // the list.
    const bool wasReady = computeReady();
    for (auto* node = m_params.first(); node; node = m_params.next(node))
    {
        // Matching is by pointer, so a notice from a ui-param that never registered changes no
        // record.
        if (node->value.uiParam == param)
            node->value.isActive = active;
    }
    // The flag must be stored before the rebuild below, since buildValues decides by it whether to
    // list anything.
    m_isReady = computeReady();
    if (m_isReady == wasReady)
        return nullptr;
    return rebuild(ZEK_HERE);
}

void CValueListAudio::onUIParamActivated(CUIParam* param) noexcept
{
    logAndFreeError(setParamActive(param, true));
}

void CValueListAudio::onUIParamDeactivated(CUIParam* param) noexcept
{
    logAndFreeError(setParamActive(param, false));
}

CErrorRecord* CValueListAudio::onUIParamUpdate(CUIParam*, int32_t, int32_t) noexcept
{
    // The element range is ignored because one changed element can alter several labels, for
    // example when an input moves to another group.
    return rebuild(ZEK_HERE);
}

CErrorRecord* CValueListAudio::attrRoutingLabelShowAllGroups(CAttrValue* value) noexcept
{
    bool on = false;
    if (!value || !value->readBool(on))
        on = false;
    if (on == m_routingLabelShowAllGroups)
        return nullptr;
    m_routingLabelShowAllGroups = on;
    return rebuild(ZEK_HERE);
}

CErrorRecord* CValueListAudio::attrValueCount(CAttrValue* value) noexcept
{
    int32_t count = 0;
    if (!value || !value->readInt(count))
        count = 0;
    // Setting the same count again costs no rebuild. Before the list's children are initialised,
    // rebuild returns at once and the count is simply kept for the first build.
    if (count == m_valueCount)
        return nullptr;
    m_valueCount = count;
    return rebuild(ZEK_HERE);
}

CErrorRecord* CValueListAudio::onGroupChange(CEventArgs* args) noexcept
{
    const int32_t index = intArg(args, "index", -1);
    // A selector reporting the group already taken by bindGroupSelector causes no second build.
    if (index == m_currentGroup)
        return nullptr;
    m_currentGroup = index;
    return rebuild(ZEK_HERE);
}

CString CValueListAudio::textOf(int32_t kind, int32_t element, int32_t textMode) noexcept
{
    CString text;
    if (CUIParam* p = paramOf(kind))
        p->getValueText(element, text, textMode, -1, 0);
    return text;
}

CErrorRecord* CValueListAudio::buildValues(CStringList& out) noexcept
{
    // Not being ready is no failure: the caller gets success and an empty list, and a later change
    // of readiness fills it.
    if (!m_isReady)
    {
        out.clear();
        return nullptr;
    }
    CAudioInterfaceClient* client = m_client.resolve();
    switch (m_mode)
    {
        case kModeManual:
            return CValueList::buildValues(out);
        case kModeGroups:
        case kModeCurGroup:
            buildGroups(out);
            break;
        case kModeChannels:
            // Channels are shown counted from 1, so a count of 3 lists "1", "2", "3". A missing
            // client ends the loop before its first turn.
            for (int32_t k = 0; client && k < client->internalChannelCount; ++k)
                out.add(CString::fromInt(k + 1));
            break;
        case kModeIns:
            buildIns(out);
            break;
        case kModeMinMax:
            buildMinMax(out);
            break;
        case kModeOuts:
            for (int32_t k = 1; client && k <= client->outputChannelCount; ++k)
            {
                CString text("OUT");
                text.append(CString::fromInt(k));
                out.add(text);
            }
            break;
        case kModeRoutingLabels:
            if (CErrorRecord* err = buildRoutingLabels(out))
                return wrapError(err, ZEK_HERE, getFullName());
            break;
        case kModeEnumValue:
            buildEnumValues(out);
            break;
        case kModeParamValues:
            if (CUIParam* p = paramOf(kKindValue))
            {
                // The -1 stands for the ui-param's own group, so the number of entries follows
                // that group's element count.
                const int32_t n = p->getGroupElementCount(-1);
                for (int32_t i = 0; i < n; ++i)
                    out.add(textOf(kKindValue, i, 1));
            }
            break;
        default:
            break;
    }
    return nullptr;
}

void CValueListAudio::buildGroups(CStringList& out) noexcept
{
    if (m_mode == kModeCurGroup)
    {
        // This mode lists exactly one entry once ready: "?" stands in both for no current group
        // and for a group with an empty name, so a reader can rely on finding a text.
        out.add(m_currentGroup == -1 ? kUnknown : orUnknown(textOf(kKindGroupNames, m_currentGroup, -1)));
        return;
    }
    CAudioInterfaceClient* client = m_client.resolve();
    for (int32_t g = 0; client && g < client->groupCount; ++g)
        out.add(orUnknown(textOf(kKindGroupNames, g, -1)));
}

void CValueListAudio::buildIns(CStringList& out) noexcept
{
    CAudioInterfaceClient* client = m_client.resolve();
    if (!client)
        return;
    const int32_t count = client->inputChannelCount;
    // Sidechain channels are taken to be the last inputs. With 4 inputs of which 2 are sidechain,
    // firstSidechain is 2: channels 0 and 1 are listed by name, 2 and 3 as "(name)".
    const int32_t firstSidechain = count - client->sidechainChannelCount;
    for (int32_t i = 0; i < count; ++i)
    {
        const CString name = orUnknown(textOf(kKindInChannelNames, i, -1));
        if (i < firstSidechain)
        {
            out.add(name);
            continue;
        }
        CString text("(");
        text.append(name);
        text.append(")");
        out.add(text);
    }
}

void CValueListAudio::buildMinMax(CStringList& out) noexcept
{
    // A count of 0 or below runs no turn of the loop and lists nothing.
    const int32_t n = m_valueCount;
    CUIParam* p = paramOf(kKindValue);
    const CString format = m_format.toNarrow();
    for (int32_t i = 0; i < n; ++i)
    {
        // Positions run from 0 to 1 with both ends included: 5 labels between 0 and 10 print 0,
        // 2.5, 5, 7.5 and 10. A single label sits in the middle, which also keeps n - 1 = 0 out of
        // the division.
        const double t = n == 1 ? 0.5 : double(i) / double(n - 1);
        // There are three sources of text. Without a ui-param the position is scaled to the
        // minimum and maximum and printed with the format; with one but no known style, element i
        // supplies its own text and the position is unused; with a style, the bridge converts the
        // position.
        if (!p)
        {
            char buffer[128];
            // A refused format prints the empty text.
            (void)formatNumberChecked(buffer, sizeof(buffer), format.narrowText(),
                                      m_minValue + (m_maxValue - m_minValue) * t);
            out.add(CString(buffer));
        }
        else if (m_formatStyle < 0)
            out.add(textOf(kKindValue, i, -1));
        else
            out.add(p->bridge() ? p->bridge()->normalizedToText(0, m_formatStyle, t) : CString());
    }
}

void CValueListAudio::buildEnumValues(CStringList& out) noexcept
{
    CUIParam* p = paramOf(kKindValue);
    if (!p)
        return;
    // In index mode the entries are the texts of the ui-param's elements, over a range given by
    // attributes. Otherwise they are the names of the parameter's states, over its own minimum to
    // maximum.
    const bool indexMode = getAttrBool("is-enum-index-mode");
    int32_t first = 0;
    int32_t last = 0;
    if (indexMode)
    {
        first = getAttrInt("enum-min-index");
        last = getAttrInt("enum-max-index");
    }
    else
    {
        first = roundToI32(p->getMinValue(0));
        last = roundToI32(p->getMaxValue(0));
    }
    constexpr int32_t kNoEnumeration = 8388608; // 2^23: the parameter is no enumeration
    // The range includes both ends, so 0 to 3 stands for four entries. A range of one value, such
    // as 0 to 0, lists nothing, just like a reversed one.
    if (last == kNoEnumeration || last <= first)
        return;
    CParamBridge* bridge = p->bridge();
    auto stateName = [&](int32_t i) -> CString
    {
        // Here i selects an element, while in the line below it is the parameter value whose name
        // is wanted.
        if (indexMode)
            return textOf(kKindValue, i, -1);
        return bridge ? bridge->valueToText(0, 0, double(i)) : CString();
    };
    // When even the first state is called "Reserve", the state names are of no use, and the plain
    // numbers are listed instead.
    if (!indexMode && sameText(stateName(first), kReserve))
    {
        // Listed as numbers; with the empty value, 0 is that value.
        const bool withEmpty = getAttrBool("add-empty-value");
        // For a range of 0 to 3 with "add-empty-value" and the separator ";", the entries are
        // "1;1", "2;2" and "3;3". With an empty separator they are "1", "2", "3", and without
        // "add-empty-value" they are "0" to "3".
        const bool withId = withEmpty && !separator().isEmpty();
        // The counter is 64 bits wide because a last value of INT32_MAX could never be passed by
        // an int32_t, and the loop would overflow.
        for (int64_t i = first; i <= last; ++i)
        {
            if (withEmpty && i == 0)
                continue;
            CString text = CString::fromInt(int32_t(i));
            if (withId)
            {
                text.append(separator());
                text.append(CString::fromInt(int32_t(i)));
            }
            out.add(text);
        }
        return;
    }
    for (int64_t i = first; i <= last; ++i)
    {
        CString name = stateName(int32_t(i));
        // The list ends at the first later "Reserve" instead of skipping it: states A, B, Reserve,
        // C give A and B. Entries therefore stay at position i - first, with no gaps that would
        // shift later states.
        if (!indexMode && m_isHideReserve && i > first && sameText(name, kReserve))
            break;
        out.add(name);
    }
}
} // namespace zek
