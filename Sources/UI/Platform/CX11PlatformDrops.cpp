// The X11 platform's drops: the XDND 5 conversation of a surface that accepts dropped files, and the
// selection that brings the dropped "text/uri-list" as "drop-files".
#include "CX11Platform.h"

#include "CX11PlatformImpl.h" // last: it brings in the Xlib macros

namespace zek
{

// Carries both answers the surface gives a drag source, the status and the finished message. The
// surface's own window goes in the first long, so the source can tell which target answers; what
// l1 to l4 mean depends on type. The flush sends the reply at once instead of leaving it in Xlib's
// output buffer.
void CX11Platform::sendDndMessage(CX11Surface* from, uint64_t target, uint64_t type, long l1, long l2,
                                  long l3, long l4) noexcept
{
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = m_impl->d();
    reply.xclient.window = Window(target);
    reply.xclient.message_type = Atom(type);
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = long(from->m_window);
    reply.xclient.data.l[1] = l1;
    reply.xclient.data.l[2] = l2;
    reply.xclient.data.l[3] = l3;
    reply.xclient.data.l[4] = l4;
    m_impl->x().sendEvent(m_impl->d(), Window(target), False, NoEventMask, &reply);
    m_impl->x().flush(m_impl->d());
}

// Without more, types must point at three readable longs, the slots carried in the enter message
// itself. Otherwise the answer costs a round trip that reads at most 256 atoms from the source's
// window; a failed read counts as no offer.
bool CX11Platform::offersUriList(uint64_t source, const long* types, bool more) noexcept
{
    Impl& p = *m_impl;
    if (!more)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (Atom(types[i]) == p.uriList)
                return true;
        }
        return false;
    }
    // More than three types: the source lists them in XdndTypeList.
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (p.x().getWindowProperty(p.d(), Window(source), p.xdndTypeList, 0, 256, False, XA_ATOM, &type, &format,
                                &items, &after, &data) == Success &&
        data)
    {
        // Xlib hands out format 32 data as an array of long, even where long has 64 bits.
        const auto* atoms = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; format == 32 && i < items; ++i)
            found = found || Atom(atoms[i]) == p.uriList;
        p.x().free(data);
    }
    return found;
}

// An enter starts a drag and decides once whether it is accepted; position and drop only use that
// decision, and messages from another source are ignored. An accepted drop ends later, in
// handleSelection.
void CX11Platform::handleClientMessage(CX11Surface* s, void* raw) noexcept
{
    const XClientMessageEvent& e = static_cast<XEvent*>(raw)->xclient;
    Impl& p = *m_impl;
    if (e.format != 32 || !s->m_dropFiles)
        return;
    const Window source = Window(e.data.l[0]);
    if (e.message_type == p.xdndEnter)
    {
        s->m_dragSource = source;
        s->m_dropPending = false;
        // The top byte is the protocol version and bit 0 says that more than three types exist:
        // 0x05000001 is version 5 with a type list to read.
        s->m_dragAccepted = (e.data.l[1] >> 24) >= 3 && offersUriList(source, &e.data.l[2], e.data.l[1] & 1);
    }
    else if (e.message_type == p.xdndPosition)
    {
        if (source != s->m_dragSource)
            return;
        // Accepted: copy; a rectangle of 0 x 0 asks for every position.
        sendDndMessage(s, source, p.xdndStatus, s->m_dragAccepted ? 1 : 0, 0, 0,
                       s->m_dragAccepted ? long(p.xdndActionCopy) : long(None));
    }
    else if (e.message_type == p.xdndLeave)
    {
        if (source == s->m_dragSource)
            s->m_dragSource = None;
    }
    else if (e.message_type == p.xdndDrop)
    {
        if (source != s->m_dragSource)
            return;
        if (!s->m_dragAccepted)
        {
            // A refused drop is answered too, so the source need not wait for an end.
            sendDndMessage(s, source, p.xdndFinished, 0, long(None), 0, 0);
            s->m_dragSource = None;
            return;
        }
        // The data arrives later as a SelectionNotify; until then this flag and m_dragSource must
        // survive. A new enter clears the flag, and the late answer is then ignored.
        s->m_dropPending = true;
        p.x().convertSelection(p.d(), p.xdndSelection, p.uriList, p.dropProperty, s->m_window,
                               Time(e.data.l[2]));
        p.x().flush(p.d());
    }
}

void CX11Platform::handleSelection(CX11Surface* s, void* raw) noexcept
{
    const XSelectionEvent& e = static_cast<XEvent*>(raw)->xselection;
    Impl& p = *m_impl;
    if (!s->m_dropPending || e.selection != p.xdndSelection)
        return;
    // The drag state is reset before anything can fail or the listener runs.
    s->m_dropPending = false;
    const Window source = s->m_dragSource;
    s->m_dragSource = None;
    CEventArgs args;
    int32_t count = 0;
    if (e.property != None)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // At most 1 MiB of names.
        if (p.x().getWindowProperty(p.d(), s->m_window, e.property, 0, 1 << 18, True, AnyPropertyType, &type,
                                    &format, &items, &after, &data) == Success &&
            data)
        {
            if (format == 8)
            {
                const char* text = reinterpret_cast<const char*>(data);
                unsigned long start = 0;
                for (unsigned long i = 0; i <= items; ++i)
                {
                    if (i < items && text[i] != '\r' && text[i] != '\n')
                        continue;
                    CString path;
                    if (i > start && text[start] != '#' &&
                        CUIInputRules::filePathFromUri(text + start, int(i - start), path))
                    {
                        // Keys follow the accepted paths, so a skipped line leaves no gap: path,
                        // comment, path gives "0" and "1".
                        if (CAttrValue* v = args.findOrInsertValue(CString::fromInt(count)))
                        {
                            v->setFromText(path);
                            ++count;
                        }
                    }
                    start = i + 1;
                }
            }
            p.x().free(data);
        }
    }
    // The source is None if it left after its drop; the paths are still delivered.
    if (source != None)
        sendDndMessage(s, source, p.xdndFinished, count > 0 ? 1 : 0, count > 0 ? long(p.xdndActionCopy) : 0,
                       0, 0);
    if (count == 0)
        return; // nothing local to drop: refused
    setInt(args, "count", count);
    // The selection event has no position, so the pointer is asked for now.
    CUIInputState state;
    queryInput(state);
    setDouble(args, "x", state.x);
    setDouble(args, "y", state.y);
    // Last, because the listener may close and free the surface.
    s->run("drop-files", &args);
}

} // namespace zek
