// Attributes of an object: cached typed reads, the setters with their handler dispatch and pending list,
// and the brace references of attribute texts.
#include "CObject.h"

#include "CConsole.h"

namespace zek
{

namespace
{

// Scans from the end and gives -1 when the character is absent. Empty text starts at index -1, so
// the loop body never runs.
int findLastChar(const CString& text, char32 c) noexcept
{
    for (int i = text.length() - 1; i >= 0; --i)
    {
        if (text.charAt(i) == c)
            return i;
    }
    return -1;
}

} // namespace

// --- typed reads

bool CObject::readAttrBool(const char* name) noexcept
{
    CAttrValue* v = m_attributes.findChars(name);
    bool out = false;
    // A missing entry and a failed conversion both give false; a caller that must tell them apart
    // has to use findAttrChars.
    return v && v->readBool(out) ? out : false;
}

int32_t CObject::readAttrInt(const char* name) noexcept
{
    CAttrValue* v = m_attributes.findChars(name);
    int32_t out = 0;
    return v && v->readInt(out) ? out : 0;
}

double CObject::readAttrDouble(const char* name) noexcept
{
    CAttrValue* v = m_attributes.findChars(name);
    double out = 0.0;
    return v && v->readDouble(out) ? out : 0.0;
}

const CString& CObject::readAttrString(const char* name) noexcept
{
    CAttrValue* v = m_attributes.findChars(name);
    const CString* s = v ? v->readString() : nullptr;
    // The result is a reference, not a copy, so copy it before storing to the same attribute
    // again.
    return s ? *s : CString::empty;
}

CString CObject::getShortName() noexcept
{
    const CString& full = getFullName();
    int dot = findLastChar(full, '.');
    // For "a.b.c" the last dot is at 3, so substr(4) gives "c"; a name without a dot is its own
    // short name.
    return dot < 0 ? CString(full) : full.substr(dot + 1);
}

CAttrValue* CObject::findAttr(const CString& name) noexcept
{
    return m_attributes.findValueOf(name);
}

CAttrValue* CObject::findAttrChars(const char* name) noexcept
{
    return m_attributes.findChars(name);
}

const CString& CObject::attrText(const CString& attrName) noexcept
{
    CAttrValue* v = m_attributes.findValueOf(attrName);
    const CString* s = v ? v->readString() : nullptr;
    return s ? *s : CString::empty;
}

// --- setting

CAttrValue* CObject::storeEntry(const CString& name) noexcept
{
    return m_attributes.findOrInsertValue(name);
}

CErrorRecord* CObject::applyAttrHandler(const CString& name, CAttrValue* value, bool immediate) noexcept
{
    // The handler map is searched only while the value is not flagged as resolved. A null result
    // is handed to the value too, so a name without a handler is treated like any other.
    if (!value->hasFlag(CAttrValue::kHandlerResolved))
    {
        CAttrSetter setter = nullptr;
        if (m_attrHandlers)
        {
            if (auto* node = m_attrHandlers->find(name))
                setter = node->value;
        }
        value->setHandler(setter);
    }
    CAttrSetter setter = value->handler();
    if (!setter)
        return nullptr;
    if (immediate)
    {
        if (CErrorRecord* err = setter(this, value))
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    // The flag keeps a value from being linked into the pending list twice. Pushing the value that
    // is already the head would make it point to itself and turn the list into a loop. A repeated
    // store needs no second link because the queued pointer is to the entry itself.
    if (!value->hasFlag(CAttrValue::kQueued))
    {
        value->setNextPending(m_pending);
        m_pending = value;
        value->setQueued(true);
    }
    return nullptr;
}

CErrorRecord* CObject::finishStore(const CString& name, CAttrValue* value, bool immediate) noexcept
{
    // The value is already stored here, so an error from the handler leaves it in place but keeps
    // the followers from being told. With immediate false the followers are still notified now,
    // while this object's own handler only waits in the list.
    if (CErrorRecord* err = applyAttrHandler(name, value, immediate))
        return err;
    if (CErrorRecord* err = notifyAttrFollowers(name, *value))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

namespace
{
[[nodiscard]] CErrorRecord* noMemory(CObject* object, const CString& name) noexcept
{
    return makeError(nullptr, ZEK_HERE, object->getFullName(),
                     "@zekstr_CObject_setAttr_NoMemory Out of memory storing attribute '%1'.", name);
}
} // namespace

CErrorRecord* CObject::setAttr(const CString& name, const CAttrValue& value, bool immediate) noexcept
{
    // A read-only object or an empty name is skipped without an error, so a null result does not
    // prove that something was stored.
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CAttrValue* entry;
    if (value.kind() == CAttrValue::kString)
    {
        CString text(value.storedString());
        // Expansion must come before storeEntry. If "w" is set to "{}" and exists only in the
        // parent, an entry inserted first would be found here and end the upward search, hiding
        // the parent's value.
        bool expanded = expandReferences(text, name);
        entry = storeEntry(name);
        if (!entry)
            return noMemory(this, name);
        // Expanded text goes through setFromText, which detects its kind anew; a string without
        // references is copied with the kind it had.
        if (expanded)
            entry->setFromText(text);
        else
            entry->copyValueFrom(value);
    }
    else
    {
        entry = storeEntry(name);
        if (!entry)
            return noMemory(this, name);
        entry->copyValueFrom(value);
    }
    return finishStore(name, entry, immediate);
}

CErrorRecord* CObject::setAttrFromText(const CString& name, const CString& text, bool immediate) noexcept
{
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CString expanded(text);
    // The result can be ignored because setFromText takes the text whether or not anything was
    // replaced.
    expandReferences(expanded, name);
    CAttrValue* entry = storeEntry(name);
    if (!entry)
        return noMemory(this, name);
    entry->setFromText(expanded);
    return finishStore(name, entry, immediate);
}

CErrorRecord* CObject::setAttrFromLiteralText(const CString& name, const CString& text,
                                              bool immediate) noexcept
{
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CAttrValue* entry = storeEntry(name);
    if (!entry)
        return noMemory(this, name);
    // The text is stored unexpanded, so "{a}" keeps its braces.
    entry->setFromText(text);
    return finishStore(name, entry, immediate);
}

CErrorRecord* CObject::setAttrInt(const CString& name, int32_t value, bool immediate) noexcept
{
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CAttrValue* entry = storeEntry(name);
    if (!entry)
        return noMemory(this, name);
    entry->setInt(value);
    if (CErrorRecord* err = finishStore(name, entry, immediate))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CObject::setAttrDouble(const CString& name, double value, bool immediate) noexcept
{
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CAttrValue* entry = storeEntry(name);
    if (!entry)
        return noMemory(this, name);
    entry->setDouble(value);
    if (CErrorRecord* err = finishStore(name, entry, immediate))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CObject::setAttrPointer(const CString& name, void* value, bool immediate) noexcept
{
    if (m_readOnly || name.isEmpty())
        return nullptr;
    CAttrValue* entry = storeEntry(name);
    if (!entry)
        return noMemory(this, name);
    // The pointer is only passed on to the entry; nothing here checks or frees it, and null is
    // accepted.
    entry->setPointer(value);
    if (CErrorRecord* err = finishStore(name, entry, immediate))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

// --- references between braces

bool CObject::expandReferences(CString& text, const CString& attrName) noexcept
{
    bool replaced = false;
    for (int count = 0;; ++count)
    {
        // Taking the last '{' and the first '}' after it picks a pair with no other '{' inside.
        // With b = "x", "{a{b}}" first becomes "{ax}", and the next round resolves "ax".
        // Replacements are scanned again, so references they bring in are expanded too.
        int open = findLastChar(text, '{');
        if (open < 0 || open == text.length() - 1)
            break;
        // A last '{' without a '}' after it ends the work, even when complete pairs stand before
        // it: "{a} {" stays as it is.
        int close = text.findChar('}', open + 1);
        if (close < 0)
            break;
        // The test comes after another pair was found, so a text needing exactly 64 replacements
        // still succeeds and only a 65th gives up. Returning true makes setAttr store the emptied
        // text instead of copying the original value.
        if (count == kMaxExpansions)
        {
            // A chain of references that keeps reproducing itself: give up with the empty text.
            const CString& full = getFullName();
            CConsole::printLine("Reference expansion of attribute '%s' stopped after %d replacements // %s",
                                attrName.toNarrow().narrowText(), kMaxExpansions,
                                full.toNarrow().narrowText());
            text.assign(CString::empty);
            return true;
        }
        // In "{a?5}" the '?' is at 2 and the '}' at 4, giving head "a" and default "5". Only the
        // first '?' splits, so "{a?b?c}" has the default "b?c"; one beyond the closing brace
        // belongs to other text.
        int question = text.findChar('?', open + 1);
        bool hasDefault = question >= 0 && question < close;
        int headEnd = hasDefault ? question : close;
        CString head = text.substr(open + 1, headEnd - open - 1);
        CString defaultText = hasDefault ? text.substr(question + 1, close - question - 1) : CString();

        CString replacement;
        // An empty head means the attribute being set, looked up through the parents; '@' limits
        // the search to this object; '*' makes a link, and its default text is not used.
        if (head.isEmpty())
            replacement = resolveAttrRef(CString::empty, attrName, defaultText, false);
        else if (head.charAt(0) == '@')
            replacement = resolveAttrRef(head.substr(1), attrName, defaultText, true);
        else if (head.charAt(0) == '*')
            replacement = linkAttribute(attrName, head.substr(1));
        else
            replacement = resolveAttrRef(head, attrName, defaultText, false);

        // Counting replacements does not bound the size: a self-reference doubles the text on every store.
        if (int64_t(text.length()) - (close - open + 1) + replacement.length() > kMaxExpandedLength)
        {
            // The new length was computed in 64 bits before replacing, so the sum cannot overflow
            // and the text never grows past the limit; exactly kMaxExpandedLength characters are
            // still allowed.
            const CString& full = getFullName();
            CConsole::printLine(
                "Reference expansion of attribute '%s' stopped at more than %d characters // %s",
                attrName.toNarrow().narrowText(), kMaxExpandedLength, full.toNarrow().narrowText());
            text.assign(CString::empty);
            return true;
        }
        text.replace(open, close - open + 1, replacement);
        replaced = true;
        if (text.isEmpty())
            break;
    }
    return replaced;
}

CString CObject::resolveAttrRef(const CString& ref, const CString& attrName, const CString& defaultText,
                                bool localOnly) noexcept
{
    const CString& key = ref.isEmpty() ? attrName : ref;
    CObject* object = this;
    CString attr;
    if (!key.isEmpty() && key.charAt(0) == '/')
    {
        // "/a.b w" has its blank at 4, so the path is "a.b" and the attribute "w". Without a blank
        // the whole rest is the path and the attribute keeps the name being set.
        int blank = key.findChar(' ');
        CString path = blank < 0 ? key.substr(1) : key.substr(1, blank - 1);
        attr = blank < 0 ? CString(attrName) : key.substr(blank + 1);
        object = findObject(path);
        if (!object)
            return CString(defaultText);
    }
    else
        attr = key;

    // The search also climbs from an object found by path, through that object's own parents. With
    // localOnly it ends after the first object.
    for (CObject* o = object; o; o = localOnly ? nullptr : o->m_parent)
    {
        if (CAttrValue* v = o->m_attributes.findValueOf(attr))
        {
            // An entry that exists but has no text form ends the search with empty text; neither a
            // parent's value nor the default is tried.
            const CString* s = v->readString();
            return s ? CString(*s) : CString();
        }
    }
    return CString(defaultText);
}

} // namespace zek
