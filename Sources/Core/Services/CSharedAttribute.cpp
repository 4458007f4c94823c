/*
 * Loads one settings item into an attribute of the object and reloads it when the store reports a
 * change. init checks the configuration, keeps what later calls need, joins the store's listeners
 * and runs onUpdate for the first load; the posted "update" event runs the same method later.
 * setValue writes only the store, except that a failed write reloads directly. Until init has set
 * the store pointer, onUpdate and setValue do nothing.
 */
#include "CSharedAttribute.h"

#include "CConsole.h"
#include "CObjectEventBridge.h"

#include <cmath>

namespace zek
{

namespace
{

const CString kUpdate("update");

// Null stands for an unknown type as well as a missing store, so init tests the type first to
// report the two differently.
CAppData* storeOfType(const CString& type) noexcept
{
    if (type.equalsChars("local"))
        return appDataLocal();
    if (type.equalsChars("group"))
        return appDataGroup();
    if (type.equalsChars("global"))
        return appDataGlobal();
    return nullptr;
}

} // namespace

bool CSharedAttribute::takesNumber(const CString& text, double min, double max, bool whole) noexcept
{
    bool ok = false;
    const double v = parseDouble(text, &ok);
    // NaN compares false with both ends, so only the isfinite test keeps it out.
    if (!ok || !std::isfinite(v) || v < min || v > max)
        return false;
    return !whole || v == std::floor(v);
}

bool CSharedAttribute::NumberRange::takes(const CString& text) const noexcept
{
    return takesNumber(text, min, max, whole);
}

void CSharedAttributeListener::onUpdate(CUpdateData*) noexcept
{
    if (CSharedAttribute* owner = this->owner())
        owner->requestUpdate();
}

void CSharedAttribute::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    info->addEvent(kUpdate, &eventThunk<CSharedAttribute, &CSharedAttribute::onUpdate>);
}

CSharedAttribute::~CSharedAttribute()
{
    m_listener.setNotifier(nullptr, 0);
}

CErrorRecord* CSharedAttribute::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    const CString& type = getAttrString("storage-type");
    const bool knownType =
        type.equalsChars("local") || type.equalsChars("group") || type.equalsChars("global");
    if (!knownType)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CSharedAttribute_init_InvalidStorageType Invalid storage type \"%1\" specified.", type);
    CAppData* store = storeOfType(type);
    if (!store)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CSharedAttribute_init_NoStore The settings stores are not available.");
    const CString& attribute = getAttrString("attribute");
    if (attribute.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CSharedAttribute_init_NoAttribute No attached attribute name specified.");
    // Members are set only after the checks above, so a first init that fails in them leaves
    // m_store null.
    m_store = store;
    m_attribute = attribute;
    const CString& dataName = getAttrString("data-name");
    m_itemName = dataName.isEmpty() ? getShortName() : dataName;
    m_default = getAttrString("def-value");
    m_fullName = getFullName();
    m_range = NumberRange();
    const CString& min = getAttrString("min-value");
    const CString& max = getAttrString("max-value");
    // One bound switches the check on and the other end stays infinite: min-value "0" alone takes
    // 0 and up. Without a bound, whole-number is not tested.
    m_range.checked = !min.isEmpty() || !max.isEmpty();
    if (!min.isEmpty())
        m_range.min = parseDouble(min, nullptr);
    if (!max.isEmpty())
        m_range.max = parseDouble(max, nullptr);
    m_range.whole = getAttrBool("whole-number");
    m_damagedLogged = false;
    // Joining comes after m_fullName is set, because a writer on another thread may call
    // requestUpdate at once, and before the first load, so that a write in between is still
    // noticed.
    CAppData::listenTo(m_listener, m_store, m_itemName);
    if (CErrorRecord* err = onUpdate())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSharedAttribute::onUpdate() noexcept
{
    if (!m_store)
        return nullptr;
    CString text;
    CAppData::getString(text, m_store, m_itemName, m_default);
    // An item written empty (a reset store, a hand-edited file) reads as the default, as a missing one does.
    if (text.isEmpty())
        text = m_default;
    // With a range of 1 to 10 and the default "5", a stored "50" gives "5". A default outside the
    // range is still used, since it is replaced by itself.
    if (m_range.checked && !m_range.takes(text))
    {
        if (!m_damagedLogged)
            CConsole::printLine("Settings item '%s' is no number in its range: the default %s is used // %s",
                                m_itemName.toNarrow().narrowText(), m_default.toNarrow().narrowText(),
                                m_fullName.toNarrow().narrowText());
        m_damagedLogged = true;
        text = m_default;
    }
    else if (m_range.checked)
        m_damagedLogged = false;
    // The stored text is the user's data: "{x}" in it is two braces, not a reference.
    if (CErrorRecord* err = setAttrFromLiteralText(m_attribute, text, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSharedAttribute::setValue(const CString& text) noexcept
{
    if (!m_store)
        return nullptr;
    CErrorRecord* err = CAppData::storeString(m_store, m_itemName, text, this);
    if (!err)
        return nullptr;
    // Logged but not freed: err becomes the inner cause of the error returned below.
    CErrorRecord::log(err);
    // The store keeps the refused value for the session (and writes it with a later save): it is shown.
    logAndFreeError(onUpdate());
    return makeError(
        err, ZEK_HERE, getFullName(),
        "@zekstr_CSharedAttribute_setValue_NotSaved The setting could not be saved; it holds for this "
        "session only.");
}

void CSharedAttribute::requestUpdate() noexcept
{
    uint64_t thread = 0;
    CObjectEventBridge* bridge = nullptr;
    // Without a bridge the request is dropped and the attribute keeps its text until the next
    // load.
    if (!findEventBridgeOwner(thread, bridge) || !bridge)
        return;
    CEventArgs args;
    CAttrValue* v;
    if ((v = args.findOrInsertChars("sender")))
        v->setFromText(m_fullName);
    if ((v = args.findOrInsertChars("listener")))
        v->setFromText(m_fullName);
    if ((v = args.findOrInsertChars("listener-id")))
        v->setInt(objectId());
    // Must be the name initClassInfo registers, which leads the event to onUpdate.
    if ((v = args.findOrInsertChars("listener-proc")))
        v->setFromText(kUpdate);
    if (CErrorRecord* err = bridge->postEvent(args))
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

void CSharedAttribute::dropLinks() noexcept
{
    // Leaves the store first, so no new update is requested while the links go; the destructor
    // repeats this for an object destroyed without dropLinks.
    m_listener.setNotifier(nullptr, 0);
    CObject::dropLinks();
}

} // namespace zek
