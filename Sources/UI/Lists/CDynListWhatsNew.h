// The release notes as a dynamic list ("ui:dynlist-whats-new"), the text source of the release-notes
// window. Built at every query from the shared tree's root: for each child whose short name matches
// "whatsnew*" (its attributes "version" and "date"), a bold heading "[B]Version <version>, <date>[/B]" and
// one marked line per note (each grandchild's "value"), with the separator item before every entry that is
// not the root's first child. The data lists the releases newest first, as the root's first children.
//
// One flat list (every list id gives the same items); no records, no current item, no attributes. Never
// fires "dynamic-list-updated": the shared data does not change while the module runs.
//
// Failure: none reported; missing attributes read as empty texts, no shared tree gives an empty list.
//
// Threads: the user interface's main thread only; the shared tree is only read.
#pragma once

#include "CDynList.h"

namespace zek
{

class CDynListWhatsNew : public CDynListObject
{
public:
    static CObject* create() noexcept { return new CDynListWhatsNew(); }

    CDynListWhatsNew() noexcept = default;
    ~CDynListWhatsNew() override = default;

    // Empties out, then appends the items.
    void getListItems(int32_t listId, CStringList& out) noexcept override;
};

} // namespace zek
