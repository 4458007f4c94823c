/*
 * Keeps the UI's copy of one audio parameter and carries edits between that copy and the audio
 * interface client. Setting "param" starts listening; onParamInfo then fills in the description
 * (m_info) and onParamChange the values (m_values), firing "param-change". Readers answer from
 * this copy and fall back to defaults. The value setters rebuild whole elements and end in
 * sendValues, while resets and group copies go to the client directly. Without m_info the writers
 * do nothing. m_undoId names the undo entry that edits join, and m_ownsUndo tells whether the
 * bridge must end it.
 */
#include "CParamBridge.h"

#include "AudioParamStreams.h"
#include "CAttrMap.h"
#include "CAudioParamConverter.h"
#include "CAudioParamData.h"
#include "CClassInfo.h"
#include "CParamInterfaceClientConnector.h"
#include "EventArgs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zek
{

namespace
{
const CString kBridgeParamChange("param-change");
const CString kInterfaceClient("interface-client");

// One NaN or infinity fails the whole run, so sendValues drops the edit before it reaches the
// clamp or the client.
bool allFinite(const double* values, int64_t n) noexcept
{
    for (int64_t i = 0; i < n; ++i)
    {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}
} // namespace

void CParamBridge::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CParamBridge;
    info->addAttribute("param", &attrThunk<C, &C::attrParam>);
    info->addEventWithArgs("reset", &eventArgsThunk<C, &C::onReset>);
}

// Gives up the client reference and the owned description. Listening and a pending undo entry are
// ended by dropLinks, not here.
CParamBridge::~CParamBridge()
{
    m_client.reset();
    dropInfo();
}

CErrorRecord* CParamBridge::fail(CErrorRecord* err, int line) noexcept
{
    // The caller passes its own __LINE__, so the error names the call that failed rather than this
    // helper.
    return wrapError(err, ZEK_FILE, line, getFullName());
}

CErrorRecord* CParamBridge::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return fail(err, __LINE__);
    m_client.init(this, CString::empty, CString::empty, nullptr, kInterfaceClient);
    // Asks for a report when the client cannot be found; dropLinks and pluginGroupCount switch
    // this off where a missing client is an accepted case.
    m_client.reportMissing = 1;
    return nullptr;
}

void CParamBridge::dropLinks() noexcept
{
    // A client released before the bridge is simply gone: its stop withdrew everything on the audio side.
    m_client.reportMissing = 0;
    if (CAudioInterfaceClient* c = m_client.resolve())
    {
        if (m_listenId != -1)
            c->unlistenParam(m_listenId);
        // An entry lent through setUndoDataId is left alone: m_ownsUndo is false for it, and its
        // owner ends it.
        if (m_undoId != -1 && m_ownsUndo)
            c->removeUndoData(m_undoId);
    }
    // Both ids mean something only to the client released below. With -1 in them a second
    // dropLinks withdraws nothing twice.
    m_listenId = -1;
    m_undoId = -1;
    m_ownsUndo = false;
    m_client.reset();
    CObject::dropLinks();
}

CAudioInterfaceClient* CParamBridge::client() noexcept
{
    return m_client.get();
}

void CParamBridge::dropInfo() noexcept
{
    delete m_info;
    m_info = nullptr;
}

// --- attribute and events

CErrorRecord* CParamBridge::attrParam(CAttrValue* value) noexcept
{
    const CString* text = value ? value->readString() : nullptr;
    CAudioInterfaceClient* c = nullptr;
    // The old parameter is let go before the new one is asked for, also when the new text is
    // empty. Its description goes with it, so the writers do nothing until onParamInfo brings
    // another.
    if (m_listenId != -1)
    {
        if ((c = client()))
            c->unlistenParam(m_listenId);
        m_listenId = -1;
        dropInfo();
    }
    if (!text || text->isEmpty())
        return nullptr;
    if (!c)
        c = client();
    if (c)
    {
        const int32_t id = c->listenParam(*text, this);
        // An id of 0 is no listener; it becomes -1, the value the rest of the class tests for "not
        // listening".
        m_listenId = id == 0 ? -1 : id;
    }
    return nullptr;
}

CErrorRecord* CParamBridge::onReset(CEventArgs* args) noexcept
{
    if (!m_info)
        return nullptr;
    // Stays -1 without "undo-id", which leaves the choice of entry to resetWithUndo. Text such as
    // " 7 " is trimmed and gives 7.
    int32_t undoId = -1;
    if (const CString* text = stringArg(args, "undo-id"))
        undoId = text->trimmed().toInt(-1);
    resetWithUndo(intArg(args, "group", 0), intArg(args, "element", 0), undoId,
                  boolArg(args, "do-create-undo"), boolArg(args, "use-first-element"));
    return nullptr;
}

CErrorRecord* CParamBridge::onParamInfo(CInputStream& reader) noexcept
{
    int32_t hasInfo = 0;
    if (CErrorRecord* err = audio_streams::readI32(reader, hasInfo))
        return fail(err, __LINE__);
    // A leading 0 says that no description follows. The held values go too, as there is no longer
    // a layout to read them by.
    if (hasInfo == 0)
    {
        dropInfo();
        m_values.clear();
        return nullptr;
    }
    if (CErrorRecord* err = CAudioParamInfo::loadNew(m_info, reader))
        return fail(err, __LINE__);
    return nullptr;
}

void CParamBridge::onParamChange(const CAudioParamChange& change) noexcept
{
    if (!m_info)
        return;
    // Values are flat runs cut by elementSize, so a change made for another layout would land in
    // the wrong components. It is skipped whole, without an event.
    const CAudioParamLayout& l = m_info->layout();
    if (change.layout.elementSize != l.elementSize || change.layout.dataType != l.dataType ||
        change.layout.singleGroup != l.singleGroup || change.layout.singleElement != l.singleElement)
        return;
    // Applied before the event, so a handler that reads the bridge already sees the new values.
    // The arguments name the run: offset 3 with count 2 means elements 3 and 4.
    m_values.applyChange(change);
    CEventArgs args;
    if (CAttrValue* v = args.findOrInsertChars("group"))
        v->setInt(change.group);
    if (CAttrValue* v = args.findOrInsertChars("element-offset"))
        v->setInt(change.first);
    if (CAttrValue* v = args.findOrInsertChars("element-count"))
        v->setInt(change.count);
    if (CAttrValue* v = args.findOrInsertChars("is-replacing"))
        v->setInt(change.toEnd ? 1 : 0);
    logAndFreeError(fireEvent(kBridgeParamChange, &args));
}

// --- readers

bool CParamBridge::isRequestGroup(int32_t group) const noexcept
{
    // Accepts 0 to kMaxStreamGroups - 1. The -1 that resetWithUndo takes does not pass here.
    return group >= 0 && group < CAudioParamStorage::kMaxStreamGroups;
}

// Looks in three places in turn: the held element, the defaults that came with the values, then
// those of the description; without any of them the result is 0.0. An element past the group's end
// thus reads as its default, which sendValues relies on to fill gaps.
double CParamBridge::currentValue(int32_t group, int32_t element, int32_t component) const noexcept
{
    if (m_values.hasLayout() && element >= 0 && element < m_values.elementCount(group))
        return m_values.getValue(group, element, component);
    if (m_values.defaultElementCount() > 0)
        return m_values.defaultValue(element, component);
    return m_info ? m_info->defaults().defaultValue(element, component) : 0.0;
}

// Fills all of out and returns the element size, which may be larger than capacity. With size 2
// and capacity 4, out becomes v0, v1, 0, 0 and the result is 2.
int32_t CParamBridge::getElementValues(int32_t group, int32_t element, double* out,
                                       int32_t capacity) const noexcept
{
    const int32_t size = elementSize();
    const int32_t g = requestGroup(group);
    for (int32_t c = 0; c < capacity; ++c)
        out[c] = c < size ? currentValue(g, element, c) : 0.0;
    return size;
}

void CParamBridge::getNormalizedValues(int32_t group, int32_t element, double* out,
                                       int32_t capacity) const noexcept
{
    const int32_t size = getElementValues(group, element, out, capacity);
    // Converts in place and stops at size: the zeros in the surplus slots are padding, not values,
    // and stay zeros.
    for (int32_t c = 0; c < capacity && c < size; ++c)
        out[c] = valueToNormalized(c, out[c]);
}

double CParamBridge::getDefaultValue(int32_t element, int32_t component) const noexcept
{
    if (!m_info)
        return 0.0;
    // The same order of defaults as in currentValue, so an element not held reads the same through
    // both.
    if (m_values.defaultElementCount() > 0)
        return m_values.defaultValue(element, component);
    return m_info->defaults().defaultValue(element, component);
}

double CParamBridge::getNormalizedDefault(int32_t element, int32_t component) const noexcept
{
    // Without a description the middle position is given; valueToNormalized alone would answer
    // 0.0.
    if (!m_info)
        return 0.5;
    return valueToNormalized(component, getDefaultValue(element, component));
}

int32_t CParamBridge::getGroupElementCount(int32_t group) noexcept
{
    const int32_t g = requestGroup(group);
    if (!m_info || g < 0)
        return 0;
    // The audio side holds values only for the groups that were given some (a fresh instance or the default
    // preset holds the first channel's alone) and reads every other group of the plug-in as the defaults: so
    // does the copy here, and such a group holds the default elements, which its values read as.
    const int32_t held = m_values.elementCount(g);
    // For a parameter with separate groups in a plug-in of 2, an unheld group 1 answers with the
    // default count, while an unheld group 2 answers 0. Without a client the group count is 0, so
    // such a parameter answers with what is held.
    const int32_t groups = isSingleGroup() ? 1 : pluginGroupCount();
    if (held > 0 || g >= std::min(groups, CAudioParamStorage::kMaxStreamGroups))
        return held;
    return m_values.defaultElementCount() > 0 ? m_values.defaultElementCount()
                                              : m_info->defaults().defaultElementCount();
}

int32_t CParamBridge::pluginGroupCount() noexcept
{
    // A reader stays quiet about a missing client: the writers report it.
    const uint8_t report = m_client.reportMissing;
    m_client.reportMissing = 0;
    const CAudioInterfaceClient* c = m_client.resolve();
    // Put back right after the lookup, so the next writer's client() reports a missing client as
    // before.
    m_client.reportMissing = report;
    return c ? c->groupCount : 0;
}

void CParamBridge::getValueText(int32_t group, int32_t element, int32_t component, CString& out,
                                int32_t textMode) const noexcept
{
    if (!isComponent(component))
    {
        out.assign(CString::empty);
        return;
    }
    out = valueToText(component, textMode, currentValue(requestGroup(group), element, component));
}

const CBuffer<uint8_t>& CParamBridge::getDataItem(int32_t group, int32_t element,
                                                  int32_t component) const noexcept
{
    if (!isComponent(component))
        return CAudioParamData::emptyBlock();
    // Raw components store the id of a block as a double, so 3.0 leads to item 3. Zero, negative
    // ids and ids past 32 bits give the empty block; the range check must come before the cast,
    // which would wrap them onto other ids.
    const int64_t id = CAudioParamConverter::round64(currentValue(requestGroup(group), element, component));
    if (id <= 0 || id > int64_t(std::numeric_limits<uint32_t>::max()))
        return CAudioParamData::emptyBlock();
    return m_values.items().findRaw(uint32_t(id));
}

// --- conversions

const CAudioParamConverter* CParamBridge::converter(int32_t c) const noexcept
{
    // A converter exists only together with m_info, so the conversions below may dereference
    // m_info once they have checked the converter.
    return m_info ? m_info->converter(c) : nullptr;
}

double CParamBridge::normalizedToValue(int32_t c, double normalized) const noexcept
{
    const CAudioParamConverter* cvt = converter(c);
    return cvt ? cvt->normalizedToValue(*m_info, c, normalized) : 0.0;
}

double CParamBridge::valueToNormalized(int32_t c, double value) const noexcept
{
    const CAudioParamConverter* cvt = converter(c);
    return cvt ? cvt->valueToNormalized(*m_info, c, value) : 0.0;
}

// Works on the display scale, with valueToNormalizedClamped as its counterpart; normalizedToValue
// and valueToNormalized work on the values that are held and sent.
double CParamBridge::normalizedToValueAlt(int32_t c, double normalized) const noexcept
{
    const CAudioParamConverter* cvt = converter(c);
    return cvt ? cvt->normalizedToDisplay(*m_info, c, normalized) : 0.0;
}

double CParamBridge::valueToNormalizedClamped(int32_t c, double value) const noexcept
{
    const CAudioParamConverter* cvt = converter(c);
    return cvt ? cvt->displayToNormalized(*m_info, c, value) : 0.0;
}

CString CParamBridge::valueToText(int32_t c, int32_t textMode, double value) const noexcept
{
    const CAudioParamConverter* cvt = converter(c);
    if (!cvt)
        return CString();
    // The item pool goes along because a text value is just an id into it. Modes below 1 count as
    // mode 0.
    return cvt->formatText(*m_info, c, value, m_values.items(), textMode < 1 ? 0 : textMode);
}

CString CParamBridge::normalizedToText(int32_t c, int32_t textMode, double normalized) const noexcept
{
    if (!converter(c))
        return CString();
    return valueToText(c, textMode, normalizedToValue(c, normalized));
}

double CParamBridge::textToValue(const CString& text, int32_t c) const noexcept
{
    const CAudioParamConverter* cvt = converter(c);
    return cvt ? cvt->parseTypedText(*m_info, c, text, nullptr) : 0.0;
}

// --- writers

bool CParamBridge::isComponent(int32_t component) const noexcept
{
    // True also proves that m_info is set; setValueText and setRawData use m_info right after this
    // test.
    return m_info && component >= 0 && component < elementSize();
}

// Lists the elements one after another, component by component, defaults where none is held. With
// size 2, first 3 and count 2 the result is e3c0, e3c1, e4c0, e4c1, so component c of the j-th
// element is at j * size + c. Callers pass a fresh array and overwrite the parts they edit.
bool CParamBridge::currentElements(int32_t group, int32_t first, int32_t count,
                                   CArray<double>& out) const noexcept
{
    const int32_t size = elementSize();
    if (!out.setCapacity(int32_t(int64_t(count) * size)))
        return false;
    for (int32_t j = 0; j < count; ++j)
    {
        for (int32_t c = 0; c < size; ++c)
            out.add(currentValue(group, first + j, c));
    }
    return true;
}

bool CParamBridge::positionToValue(int32_t c, double normalized, double& value) const noexcept
{
    // A clamp would turn an infinity into a bound and let a NaN through: neither is a position.
    if (!std::isfinite(normalized))
        return false;
    // 1.2 is taken as 1.0 and -0.1 as 0.0. When the result is false, value keeps what the caller
    // had in it.
    value = normalizedToValue(c, std::clamp(normalized, 0.0, 1.0));
    return true;
}

void CParamBridge::sendElement(int32_t group, int32_t element, const CArray<double>& values) noexcept
{
    // A run of one element that does not replace up to the group's end, echoed into the bridge's
    // own copy.
    sendValues(group, element, 1, values.data(), false, true);
}

void CParamBridge::firePollRequest(CAudioInterfaceClient* c) noexcept
{
    CParamInterfaceClientConnector* connector = nullptr;
    // A client without a connector is passed over. Errors end in the log, since the change was
    // handed to the client before this call.
    CErrorRecord* err = c->findObjectByAttr(connector, CString("client-connector"), false);
    if (!err && connector)
        err = connector->poll();
    logAndFreeError(err);
}

// The common end of the value setters. Checks the run, fills a gap before it, clamps the given
// values, then passes the result to the client under the open undo entry. values must hold count *
// elementSize numbers. With echo the bridge also applies the change to its own copy and fires the
// event itself.
void CParamBridge::sendValues(int32_t group, int32_t first, int32_t count, const double* values, bool toEnd,
                              bool echo) noexcept
{
    if (!m_info || !isRequestGroup(group) || first < 0 || count <= 0 || !values)
        return;
    const CAudioParamLayout layout = m_values.hasLayout() ? m_values.layout() : m_info->layout();
    const int32_t size = layout.elementSize;
    // Summed in 64 bits, so the test itself cannot overflow. It also bounds total below, which is
    // first + count - start.
    if (size < 1 || int64_t(first) + count > std::numeric_limits<int32_t>::max())
        return;
    const int64_t given = int64_t(count) * size;
    if (!allFinite(values, given))
        return;
    CAudioInterfaceClient* c = client();
    if (!c)
        return;
    // Set after the checks above, so an edit they reject does not count as a change of the current
    // gesture.
    m_changed = true;

    // A run that starts beyond the group's end carries the gap's defaults, so the audio side receives a
    // gap-free run.
    const int32_t n = m_values.elementCount(group);
    // With 2 elements held, first 5 and count 1, start is 2 and total is 4: elements 2, 3 and 4
    // are sent as defaults, followed by the given one. A run that starts at or before the end is
    // sent as it is.
    const int32_t start = n >= first ? first : n;
    const int32_t total = count + (first - start);
    CArray<double> buffer;
    if (!buffer.setCapacity(int32_t(int64_t(total) * size)))
        return;
    for (int32_t e = start; e < first; ++e)
    {
        for (int32_t k = 0; k < size; ++k)
            buffer.add(currentValue(group, e, k));
    }
    for (int64_t i = 0; i < given; ++i)
    {
        // Each component has its own range. With size 2, index 5 is component 1 of the third given
        // element.
        const int32_t k = int32_t(i % size);
        buffer.add(CAudioParamConverter::clampToRange(*m_info, k, values[i]));
    }

    CAudioParamChange change;
    change.group = group;
    change.first = start;
    change.count = total;
    change.toEnd = toEnd ? 1 : 0;
    change.source = this;
    change.layout = layout;
    // The buffer lives until this method returns, so the receiver may read values during the call
    // but must not keep the pointer. The pool in data goes along because text and raw values are
    // ids into it.
    change.values = buffer.data();
    change.data = &m_values.items();
    c->changeParam(m_listenId, change, m_undoId);
    if (echo)
        onParamChange(change);
    firePollRequest(c);
}

// Elements are sent whole, so the current one is read first and the given components are laid over
// it. With size 3 and given 1, components 1 and 2 keep their values.
void CParamBridge::setValues(int32_t group, int32_t element, const double* values, int32_t given) noexcept
{
    if (!m_info)
        return;
    const int32_t g = requestGroup(group);
    CArray<double> edited;
    if (!currentElements(g, element, 1, edited))
        return;
    for (int32_t c = 0; c < given && c < edited.count(); ++c)
        edited[c] = values[c];
    sendElement(g, element, edited);
}

void CParamBridge::setNormalized(int32_t group, int32_t element, const double* normalized,
                                 int32_t given) noexcept
{
    if (!m_info)
        return;
    const int32_t g = requestGroup(group);
    CArray<double> edited;
    if (!currentElements(g, element, 1, edited))
        return;
    for (int32_t c = 0; c < given && c < edited.count(); ++c)
    {
        // One position that is not finite gives up the whole edit; nothing has been sent by then.
        if (!positionToValue(c, normalized[c], edited[c]))
            return;
    }
    sendElement(g, element, edited);
}

void CParamBridge::setNormalizedRange(int32_t group, int32_t first, int32_t count, const double* normalized,
                                      bool toEnd) noexcept
{
    if (!m_info || count <= 0 || first < 0 || !normalized)
        return;
    const int32_t g = requestGroup(group);
    const int32_t size = elementSize();
    CArray<double> out;
    if (!currentElements(g, first, count, out))
        return;
    for (int32_t j = 0; j < count; ++j)
    {
        for (int32_t c = 0; c < size && c < 4; ++c)
        {
            // The input has four slots for each element whatever its size, the output exactly
            // size. With size 2, component 1 of the second element comes from normalized[5] and
            // goes to out[3]. Components from the fifth on keep their current values.
            if (!positionToValue(c, normalized[int64_t(j) * 4 + c], out[int32_t(int64_t(j) * size + c)]))
                return;
        }
    }
    sendValues(g, first, count, out.data(), toEnd, true);
}

void CParamBridge::setValueText(int32_t group, int32_t element, int32_t component,
                                const CString& text) noexcept
{
    if (!isComponent(component))
        return;
    double value = 0.0;
    switch (m_info->layout().dataType)
    {
        case kAudioParamText:
        {
            // The text goes into the pool and its id becomes the component's value. It must be
            // there before sendElement, since the change carries that pool. An id of 0 means it
            // was not stored.
            const uint32_t id = m_values.items().addString(text);
            if (id == 0)
                return;
            value = double(id);
            break;
        }
        case kAudioParamFloat:
        {
            bool ok = false;
            const CAudioParamConverter* cvt = converter(component);
            value = cvt ? cvt->parseTypedText(*m_info, component, text, &ok) : 0.0;
            // Text that does not parse leaves the parameter alone instead of sending the fallback
            // value.
            if (!ok)
                return;
            break;
        }
        default:
            return;
    }
    const int32_t g = requestGroup(group);
    CArray<double> edited;
    if (!currentElements(g, element, 1, edited))
        return;
    edited[component] = value;
    sendElement(g, element, edited);
}

void CParamBridge::setRawData(int32_t group, int32_t element, int32_t component,
                              CBuffer<uint8_t>& block) noexcept
{
    // As with text, the block is stored in the pool first and the component then holds its id.
    if (!isComponent(component) || m_info->layout().dataType != kAudioParamRaw)
        return;
    const uint32_t id = m_values.items().addRaw(block);
    if (id == 0)
        return;
    const int32_t g = requestGroup(group);
    CArray<double> edited;
    if (!currentElements(g, element, 1, edited))
        return;
    edited[component] = double(id);
    sendElement(g, element, edited);
}

// Copies a held group onto another one, replacing the target up to its end (toEnd is 1). Unlike
// sendValues it uses the undo id passed in, does not echo into m_values, leaves m_changed alone
// and does not poll.
void CParamBridge::sendGroupValues(int32_t sourceGroup, int32_t targetGroup, int32_t undoId) noexcept
{
    if (!m_info || isSingleGroup() || !isRequestGroup(targetGroup))
        return;
    CAudioInterfaceClient* c = client();
    if (!c)
        return;
    CAudioParamChange change;
    change.group = targetGroup;
    change.first = 0;
    change.count = m_values.elementCount(sourceGroup);
    change.toEnd = 1;
    change.source = this;
    change.layout = m_values.hasLayout() ? m_values.layout() : m_info->layout();
    change.values = m_values.groupValues(sourceGroup);
    change.data = &m_values.items();
    c->changeParam(m_listenId, change, undoId);
}

// Picks the undo entry in a fixed order: the given undoId, none when doCreateUndo is false, the
// entry already open on the bridge, else a new one made for this reset. A new entry is submitted
// at once, or its id is put in held and the caller must later pass it to submitHeldReset.
void CParamBridge::resetWithUndo(int32_t group, int32_t element, int32_t undoId, bool doCreateUndo,
                                 bool useFirstElement, CArray<int32_t>* held) noexcept
{
    if (!m_info)
        return;
    // -1 stands for no single group and bypasses requestGroup; the entry's name then has no group
    // in it.
    const int32_t g = group == -1 ? -1 : requestGroup(group);
    if (g < -1 || g >= CAudioParamStorage::kMaxStreamGroups)
        return;
    CAudioInterfaceClient* c = client();
    if (!c)
        return;
    if (undoId != -1)
    {
        c->resetParam(m_listenId, g, element, undoId, useFirstElement);
        return;
    }
    if (!doCreateUndo)
    {
        c->resetParam(m_listenId, g, element, -1, useFirstElement);
        return;
    }
    if (m_undoId != -1)
    {
        // Inside a gesture or tied to a group: the reset joins that entry.
        m_changed = true;
        c->resetParam(m_listenId, g, element, m_undoId, useFirstElement);
        return;
    }
    CString name(m_info->visualName);
    if (g != -1 && !isSingleGroup())
    {
        name.append(CString(" reset ("));
        name.append(c->getGroupName(g));
        name.append(CString(")"));
    }
    else
        name.append(CString(" reset"));
    // Created before the reset so the reset can be recorded in it. If no entry can be made (id 0),
    // the reset still goes out, without undo.
    const int32_t id = c->createUndoData(name, false, -1);
    c->resetParam(m_listenId, g, element, id == 0 ? -1 : id, useFirstElement);
    // If held cannot take the id, the entry is submitted here after all; otherwise nobody would
    // know it is still open.
    if (id != 0 && !(held && held->add(id)))
        c->submitUndoData(id, CString());
}

void CParamBridge::submitHeldReset(int32_t undoId) noexcept
{
    if (CAudioInterfaceClient* c = client())
        c->submitUndoData(undoId, CString());
}

// --- undo entries

void CParamBridge::openUndoData(int32_t group, uint8_t mergeFlag, int32_t position,
                                const CArray<uint32_t>* groups, bool tied) noexcept
{
    if (!m_info)
        return;
    // A tied bridge keeps the entry lent to it and just starts counting changes anew.
    if (tied)
    {
        m_changed = false;
        return;
    }
    CAudioInterfaceClient* c = client();
    if (!c)
        return;
    // An own entry that was not submitted is withdrawn before it is replaced; a lent one is merely
    // forgotten.
    if (m_undoId != -1 && m_ownsUndo)
        c->removeUndoData(m_undoId);
    m_undoId = -1;
    m_ownsUndo = false;
    CString name(m_info->visualName);
    if (isSingleGroup())
        name.append(CString(" change"));
    else
    {
        name.append(CString(" change ("));
        // A groups list takes the place of group in the name: a parameter "Gain" with groups
        // "Left" and "Right" gives "Gain change (Left, Right)".
        if (!groups || groups->count() == 0)
            name.append(c->getGroupName(group));
        else
        {
            for (int32_t i = 0; i < groups->count(); ++i)
            {
                if (i > 0)
                    name.append(CString(", "));
                name.append(c->getGroupName(int32_t((*groups)[i])));
            }
        }
        name.append(CString(")"));
    }
    const int32_t id = c->createUndoData(name, mergeFlag != 0, position);
    // When no entry was made, m_undoId stays -1 and the edits that follow are sent without one.
    if (id != 0)
    {
        m_undoId = id;
        m_ownsUndo = true;
    }
    m_changed = false;
}

void CParamBridge::submitUndoData() noexcept
{
    // Only an entry of the bridge's own: a group's entry is submitted by the group, which names it.
    if (m_undoId == -1 || !m_ownsUndo)
        return;
    if (CAudioInterfaceClient* c = client())
        c->submitUndoData(m_undoId, CString());
    // Cleared even when the client is gone, so later edits do not refer to a finished entry.
    m_undoId = -1;
    m_ownsUndo = false;
}

// Ties the bridge to an entry opened elsewhere, or unties it with -1. The early return for an
// equal id matters: going on would mark an entry of the bridge's own as lent, and it would then
// not be submitted.
void CParamBridge::setUndoDataId(int32_t undoId) noexcept
{
    if (undoId == m_undoId)
        return;
    // Untying comes before the m_info test, so it also works after the description was dropped.
    if (undoId == -1)
    {
        m_undoId = -1;
        m_ownsUndo = false;
        return;
    }
    if (!m_info)
        return;
    // The bridge's own open entry is withdrawn first, as its id is about to be overwritten and
    // could not be ended afterwards.
    if (m_undoId != -1 && m_ownsUndo)
    {
        if (CAudioInterfaceClient* c = client())
            c->removeUndoData(m_undoId);
    }
    m_undoId = undoId;
    m_ownsUndo = false;
    m_changed = false;
}

} // namespace zek
