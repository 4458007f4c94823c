/*
 * Turns the release entries found in the shared object tree into one flat run of display texts,
 * rebuilt from the tree on each query and kept nowhere between queries.
 */
#include "CDynListWhatsNew.h"

#include "CSystem.h"

namespace zek
{

namespace
{
const CString kEntryPattern("whatsnew*");
const char* const kNoteMarker = "[IMG=is.button#DynListCircle:ListItemMarker] ";
} // namespace

void CDynListWhatsNew::getListItems(int32_t, CStringList& out) noexcept
{
    out.clear();
    CObject* root = sharedObject();
    if (!root)
        return;
    for (int i = 0; i < root->childCount(); ++i)
    {
        CObject* entry = root->childAt(i);
        if (!CSystem::matchWildcard(entry->getShortName(), kEntryPattern))
            continue;
        // The test is on the child's position, not on what was already added: matching children at
        // 0 and 1 give heading, notes, separator, heading, notes.
        if (i != 0)
            out.add(separatorText());
        CString heading("[B]Version ");
        heading.append(entry->getAttrString("version"));
        heading.append(", ");
        heading.append(entry->getAttrString("date"));
        heading.append("[/B]");
        out.add(heading);
        for (int n = 0; n < entry->childCount(); ++n)
        {
            CObject* note = entry->childAt(n);
            for (int r = 0; r < note->childCount(); ++r)
            {
                CString line(kNoteMarker);
                line.append(note->childAt(r)->getAttrString("value"));
                out.add(line);
            }
        }
    }
}

} // namespace zek
