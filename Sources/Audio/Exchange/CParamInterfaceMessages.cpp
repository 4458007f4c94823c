#include "CParamInterfaceMessages.h"

#include "CErrorRecord.h"
#include "CParamInterfacePacketReader.h"

namespace zek
{

const CParamInterfaceMessageLayout kParamInterfaceRequests[kParamInterfaceRequestCount] = {
    {msg::kCreateUndoData, "isfi"},      // undo-data id, step name, undo (merge) flag, position
    {msg::kRemoveUndoData, "i"},         // undo-data id
    {msg::kSubmitUndoData, "is"},        // undo-data id, entry text
    {msg::kRequestUndoHistory, "i"},     // client number
    {msg::kSetUndoHistoryPos, "i"},      // history position
    {msg::kListenParam, "si"},           // parameter full name, parameter listen id
    {msg::kUnlistenParam, "i"},          // parameter listen id
    {msg::kChangeParam, "iiV"},          // parameter listen id, undo-data id, value set
    {msg::kResetParam, "iiiif"},         // parameter listen id, group, element, undo-data id, reset flag
    {msg::kListenRegistry, "si"},        // registry full name, registry listen id
    {msg::kUnlistenRegistry, "i"},       // registry listen id
    {msg::kSetCurrentProgram, "ii"},     // registry listen id, program index
    {msg::kRenamePreset, "iis"},         // registry listen id, preset index, new name
    {msg::kActivateFactoryPreset, "ii"}, // registry listen id, factory preset index
    {msg::kActivatePreset, "iiP"},       // registry listen id, group, preset
    {msg::kRequestPreset, "iifii"},      // registry listen id, request tag, factory, preset index, group
    {msg::kRequestBank, "iif"},          // registry listen id, request tag, factory
    {msg::kSetDefaultPreset, "iP"},      // registry listen id, preset
    {msg::kActivateDefaultPreset, "i"},  // registry listen id
    {msg::kExchangeShadowPreset, "i"},   // registry listen id
    {msg::kUpdateShadowPreset, "i"},     // registry listen id
};

const CParamInterfaceMessageLayout kParamInterfaceNotifications[kParamInterfaceNotificationCount] = {
    {msg::kUpdateUndoHistory, "iL"},  // history position, entry texts
    {msg::kUpdateParamInfo, "i?I?V"}, // parameter listen id, [information], [value set]
    {msg::kUpdateParam, "iV"},        // parameter listen id, value set
    {msg::kUpdateRegistry, "ifsiL"},  // registry listen id, factory, registry id, current index, names
    {msg::kRegistryData, "iiK"},      // registry listen id, request tag, kind + preset or bank
};

namespace
{

template<int N>
const CParamInterfaceMessageLayout* findIn(const CParamInterfaceMessageLayout (&table)[N],
                                           const CString& name) noexcept
{
    for (const CParamInterfaceMessageLayout& layout : table)
    {
        if (name.equalsChars(layout.name))
            return &layout;
    }
    return nullptr;
}

void appendQuoted(CString& text, const CString& s) noexcept
{
    text.appendChar('"');
    for (int i = 0; i < s.length(); ++i)
    {
        char32 c = s.charAt(i);
        if (c == '"' || c == '\\')
            text.appendChar('\\');
        text.appendCodePoint(c);
    }
    text.appendChar('"');
}

void appendRecord(CString& text, const char* what, int32_t bytes) noexcept
{
    text.append(" <");
    text.append(what);
    text.append(": ");
    text.append(CString::fromInt(bytes));
    text.append(" bytes>");
}

const char* recordName(char code, int32_t kind) noexcept
{
    switch (code)
    {
        case 'V':
            return "value set";
        case 'I':
            return "parameter information";
        case 'P':
            return "preset";
        default:
            return kind == kRegistryDataPreset ? "preset" : "bank";
    }
}

[[nodiscard]] CErrorRecord* wrap(CErrorRecord* err, const CString& name) noexcept
{
    return makeError(err, ZEK_HERE, CString::empty,
                     "@zekstr_CParamInterfaceMessages_describe_BadMessage Malformed message '%1'.", name);
}

} // namespace

const CParamInterfaceMessageLayout* findParamInterfaceRequest(const CString& name) noexcept
{
    return findIn(kParamInterfaceRequests, name);
}

const CParamInterfaceMessageLayout* findParamInterfaceNotification(const CString& name) noexcept
{
    return findIn(kParamInterfaceNotifications, name);
}

CErrorRecord* describeParamInterfaceMessage(const CParamInterfacePacket& packet, bool toBase,
                                            CString& text) noexcept
{
    CParamInterfacePacketReader reader(packet);
    return describeParamInterfaceMessage(reader, toBase, text);
}

CErrorRecord* describeParamInterfaceMessage(CParamInterfacePacketReader& reader, bool toBase,
                                            CString& text) noexcept
{
    text = CString::empty;
    CString name;
    if (CErrorRecord* err = reader.readText(name))
        return makeError(err, ZEK_HERE, CString::empty, CString::empty);
    text.append(name);
    const CParamInterfaceMessageLayout* layout =
        toBase ? findParamInterfaceRequest(name) : findParamInterfaceNotification(name);
    if (!layout)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CParamInterfaceMessages_describe_UnknownMessage Unknown message '%1'.",
                         name);
    bool skipNext = false;
    for (const char* code = layout->arguments; *code; ++code)
    {
        if (skipNext)
        {
            skipNext = false;
            continue;
        }
        CErrorRecord* err = nullptr;
        switch (*code)
        {
            case 'i':
            {
                int32_t v = 0;
                if (!(err = reader.readInt(v)))
                {
                    text.appendChar(' ');
                    text.append(CString::fromInt(v));
                }
                break;
            }
            case 'f':
            case '?':
            {
                bool v = false;
                if (!(err = reader.readFlag(v)))
                {
                    text.append(v ? " 1" : " 0");
                    skipNext = *code == '?' && !v;
                }
                break;
            }
            case 's':
            {
                CString s;
                if (!(err = reader.readText(s)))
                {
                    text.appendChar(' ');
                    appendQuoted(text, s);
                }
                break;
            }
            case 'L':
            {
                int32_t n = 0;
                // Every string takes at least its four length bytes.
                if ((err = reader.readCount(n, 4)))
                    break;
                text.append(" [");
                for (int32_t k = 0; k < n && !err; ++k)
                {
                    CString s;
                    if (!(err = reader.readText(s)))
                    {
                        if (k)
                            text.appendChar(',');
                        appendQuoted(text, s);
                    }
                }
                if (!err)
                    text.appendChar(']');
                break;
            }
            case 'K':
            {
                int32_t kind = 0;
                if ((err = reader.readInt(kind)))
                    break;
                text.appendChar(' ');
                text.append(CString::fromInt(kind));
                appendRecord(text, recordName(*code, kind), reader.remaining());
                return nullptr;
            }
            default: // V, I, P: records of the parameter store end the decoding
                appendRecord(text, recordName(*code, 0), reader.remaining());
                return nullptr;
        }
        if (err)
            return wrap(err, name);
    }
    return nullptr;
}

} // namespace zek
