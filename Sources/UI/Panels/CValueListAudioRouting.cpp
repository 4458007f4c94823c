// The routing labels of the audio value list ("audio-routing-labels"): which inputs feed each group, mid/side
// pairs, sidechains and the groups in use, read afresh from the list's ui-params at every build.
#include "CDynList.h"
#include "CNotAvailablePrefix.h"
#include "CUIParam.h"
#include "CValueListAudio.h"
#include "UIConventions.h"

namespace zek
{

namespace
{
// The facts of one build.
struct CRoutingInputs
{
    CStringList names;
    CArray<int32_t> muted;                       // muted grouping elements
    CTreeMap<int32_t, CArray<int32_t>> channels; // group -> its input channels, ascending
    CTreeMap<int32_t, int32_t> msRole;           // group -> pair index * 2 + (0 mid, 1 side)
    CTreeMap<int32_t, CArray<int32_t>> pairs;    // pair -> its groups
    CTreeMap<int32_t, int32_t> sidechain;        // group -> the group it takes its sidechain from
    CArray<int32_t> grouping;                    // element -> the group it is shown under

    bool hasChannels(int32_t group) const noexcept
    {
        const CArray<int32_t>* list = channels.findValue(group);
        return list && list->count() > 0;
    }
    bool isMuted(int32_t element) const noexcept { return muted.indexOf(element) >= 0; }

    // The channels' names joined by "+"; true when a "+" was written.
    bool appendChannels(CString& out, int32_t group) const noexcept
    {
        const CArray<int32_t>* list = channels.findValue(group);
        for (int32_t i = 0; list && i < list->count(); ++i)
        {
            if (i > 0)
                out.append("+");
            const int32_t c = (*list)[i];
            out.append(c < names.count() ? names[c] : CString("?"));
        }
        return list && list->count() > 1;
    }

    // The group's label; several is set when it names more than one channel.
    CString label(int32_t group, bool& several) const noexcept
    {
        several = false;
        CString out;
        if (const int32_t* role = msRole.findValue(group))
        {
            const CArray<int32_t>& pair = *pairs.findValue(*role / 2);
            out.append(*role % 2 == 0 ? "m(" : "s(");
            appendChannels(out, pair[0]);
            out.append(" & ");
            appendChannels(out, pair[1]);
            out.append(")");
            return out;
        }
        several = appendChannels(out, group);
        return out;
    }
};

// The first value of an element of the ui-param's own group, rounded.
int32_t roundedValue(CUIParam* p, int32_t element) noexcept
{
    return roundToI32(p->getValues(element, -1).v[0]);
}
// The list's routing parameters read into in: the muted elements, each group's input channels, the mid/side
// pairs, the sidechain sources and the grouping.
void readRouting(const CValueListAudio& list, CRoutingInputs& in) noexcept
{
    if (CUIParam* mute = list.isParamActive(CValueListAudio::kKindChannelMute)
                             ? list.paramOf(CValueListAudio::kKindChannelMute)
                             : nullptr)
    {
        const int32_t n = mute->getGroupElementCount(-1);
        for (int32_t e = 0; e < n; ++e)
        {
            if (mute->getValues(e, -1).v[0] >= 0.5)
                in.muted.add(e);
        }
    }
    if (CUIParam* routing = list.paramOf(CValueListAudio::kKindInRouting))
    {
        const int32_t n = routing->getGroupElementCount(-1);
        for (int32_t i = 0; i < in.names.count() && i < n; ++i)
        {
            const int32_t r = roundedValue(routing, i);
            if (r > 0)
                in.channels.findOrInsert(r - 1)->value.add(i);
        }
    }
    if (CUIParam* ms = list.isParamActive(CValueListAudio::kKindMsPairs)
                           ? list.paramOf(CValueListAudio::kKindMsPairs)
                           : nullptr)
    {
        const int32_t n = ms->getGroupElementCount(-1);
        for (int32_t j = 0; j < n; ++j)
        {
            const int32_t r = in.hasChannels(j) ? roundedValue(ms, j) : 0;
            if (r > 0)
                in.pairs.findOrInsert(r - 1)->value.add(j);
        }
        for (auto* node = in.pairs.first(); node; node = in.pairs.next(node))
        {
            if (node->value.count() != 2)
                continue;
            in.msRole.findOrInsert(node->value[0])->value = node->key * 2;
            in.msRole.findOrInsert(node->value[1])->value = node->key * 2 + 1;
        }
    }
    if (CUIParam* sc = list.isParamActive(CValueListAudio::kKindSidechain)
                           ? list.paramOf(CValueListAudio::kKindSidechain)
                           : nullptr)
    {
        const int32_t n = sc->getGroupElementCount(-1);
        for (int32_t k = 0; k < n; ++k)
        {
            const int32_t s = in.hasChannels(k) ? roundedValue(sc, k) : -1;
            if (s >= 0 && s != k)
                in.sidechain.findOrInsert(k)->value = s;
        }
    }
    if (CUIParam* grouping = list.paramOf(CValueListAudio::kKindGrouping))
    {
        const int32_t n = grouping->getGroupElementCount(-1);
        for (int32_t k = 0; k < n; ++k)
            in.grouping.add(roundedValue(grouping, k));
    }
}

// The labels of the elements shown in mode (all but the per-channel one): a label per element for the channel
// modes, the labels counted per group (used, every group of an unmuted element) for the group modes.
void addElementLabels(const CRoutingInputs& in, int32_t mode, int32_t currentGroup, bool showAll,
                      bool listsGroups, CTreeMap<int32_t, int32_t>& used, CStringList& out) noexcept
{
    for (int32_t k = 0; k < in.grouping.count(); ++k)
    {
        if (in.isMuted(k))
            continue;
        const int32_t g = in.grouping[k];
        if (listsGroups)
            used.findOrInsert(g);
        else if (g != currentGroup && !showAll)
            continue;
        bool several = false;
        const CString label = in.label(k, several);
        if (mode == CValueListAudio::kLabelsActiveChannelNames ||
            mode == CValueListAudio::kLabelsActiveInChannelLabels)
        {
            if (!in.hasChannels(k))
                continue;
            const int32_t c = (*in.channels.findValue(k))[0];
            CString text = c < in.names.count() ? in.names[c] : CString("?");
            if (mode == CValueListAudio::kLabelsActiveInChannelLabels)
            {
                text.append(";");
                text.append(CString::fromInt(k + 1));
            }
            out.add(text);
            continue;
        }
        if (label.isEmpty())
            continue;
        if (mode == CValueListAudio::kLabelsActiveGroupsWithChannels)
            ++used.findOrInsert(g)->value;
        else if (mode == CValueListAudio::kLabelsActiveChannels)
            out.add(CString::fromInt(k + 1));
        else if (mode == CValueListAudio::kLabelsFull)
        {
            CString text;
            if (several)
                text.append("(");
            text.append(label);
            if (several)
                text.append(")");
            const int32_t* source = in.sidechain.findValue(k);
            if (source && in.hasChannels(*source))
            {
                text.append(":sc(");
                in.appendChannels(text, *source);
                text.append(")");
            }
            text.append("[SUP]");
            text.append(CString::fromInt(k + 1));
            text.append("[/SUP]");
            out.add(text);
        }
    }
}
} // namespace

CErrorRecord* CValueListAudio::buildRoutingLabels(CStringList& out) noexcept
{
    CRoutingInputs in;
    // Names of every input channel, sidechains included.
    CAudioInterfaceClient* client = m_client.resolve();
    const int32_t inputs = client ? client->inputChannelCount : 0;
    for (int32_t i = 0; i < inputs; ++i)
    {
        const CString name = textOf(kKindInChannelNames, i, -1);
        in.names.add(name.isEmpty() ? CString("?") : name);
    }
    readRouting(*this, in);

    const int32_t mode = m_routingLabelMode;
    const bool showAll = m_routingLabelShowAllGroups;
    if (mode == kLabelsActiveGroupPerChannel)
    {
        for (int32_t k = 0; k < in.grouping.count(); ++k)
        {
            const int32_t g = in.grouping[k];
            const bool shown = !in.isMuted(k) && (g == m_currentGroup || showAll) && in.hasChannels(k);
            out.add(CString::fromInt(shown ? g : -1));
        }
        return nullptr;
    }

    const bool listsGroups = mode == kLabelsActiveGroups || mode == kLabelsActiveGroupsWithChannels;
    CTreeMap<int32_t, int32_t> used; // group -> labels counted (mode 5)
    addElementLabels(in, mode, m_currentGroup, showAll, listsGroups, used, out);
    if (!listsGroups)
        return nullptr;

    if (getAttrBool("routing-label-disable-current") && !m_selectorBound)
        bindGroupSelector();
    CStringList swatches;
    bool hasSwatches = false;
    CUIParam* color = isParamActive(kKindGroupColor) ? paramOf(kKindGroupColor) : nullptr;
    if (color)
    {
        CDynListObject* list = nullptr;
        if (CErrorRecord* err = findObjectByAttr(list, CString("group-color-swatch"), true))
            return wrapError(err, ZEK_HERE, getFullName());
        list->fetchItems(0, swatches);
        hasSwatches = true;
    }
    for (auto* node = used.first(); node; node = used.next(node))
    {
        const int32_t g = node->key;
        if (mode == kLabelsActiveGroupsWithChannels && node->value <= 0)
            continue;
        CString name = textOf(kKindGroupNames, g, -1);
        if (name.isEmpty())
            name.assign(CString("?"));
        CString text;
        if (hasSwatches)
        {
            const int32_t index = roundToI32(color->getValues(0, g).v[0], -1);
            // A colour index outside the swatch list gives no swatch text.
            if (index >= 0 && index < swatches.count())
            {
                text.append(swatches[index]);
                text.append(" ");
            }
        }
        text.append(name);
        text.append(";");
        text.append(CString::fromInt(g + 1));
        out.add(g == m_currentGroup ? setNotAvailablePrefix(text, false) : text);
    }
    return nullptr;
}
} // namespace zek
