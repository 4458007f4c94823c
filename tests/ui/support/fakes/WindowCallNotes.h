// How the stand-ins of a window and of its shared data note what views ask of them: a popup to open, as a
// line "open-popup <parent> <tag> <name>[ closed=<name>][ show-errors]" in their calls and its description
// kept as the last one, which popupDescriptionText reads back; a pointer move, as "move-mouse-cursor x y[
// wrap]".
//
// Life cycle: none (free functions). Threads: the user interface's thread. Failure: none. Header only and
// free of the test framework.
#pragma once

#include "CAttrMap.h"
#include "RecordText.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zek::test
{

inline void notePopup(std::vector<std::string>& calls, CAttrMap& lastDescription, const CString& parentName,
                      const CString& windowTag, const CString& windowName, const CAttrMap& description,
                      const CString& closedPopupName, bool showErrors)
{
    calls.push_back("open-popup " + text(parentName) + " " + text(windowTag) + " " + text(windowName) +
                    (closedPopupName.isEmpty() ? "" : " closed=" + text(closedPopupName)) +
                    (showErrors ? " show-errors" : ""));
    lastDescription.clear();
    lastDescription.copyEntriesFrom(description);
}

// A description as "name=kind:text" entries in name order, separated by blanks.
inline std::string popupDescriptionText(const CAttrMap& description)
{
    static const char* const kKinds[] = {"bool", "double", "int", "string", "pointer", "none"};
    std::string out;
    for (auto& e : description)
    {
        const CString* t = e.value.readString();
        out += (out.empty() ? "" : " ") + text(e.key) + "=" + kKinds[e.value.kind()] + ":" +
               (t ? text(*t) : std::string());
    }
    return out;
}

// The arguments of "move-mouse-cursor" ("x", "y", "is-wrap-around"; 0 and false where missing) and the line
// noted for them.
struct CMouseMoveNote
{
    explicit CMouseMoveNote(CAttrMap* args)
    {
        if (CAttrValue* v = args ? args->findChars("x") : nullptr)
            v->readDouble(x);
        if (CAttrValue* v = args ? args->findChars("y") : nullptr)
            v->readDouble(y);
        if (CAttrValue* v = args ? args->findChars("is-wrap-around") : nullptr)
            v->readBool(wrap);
    }
    std::string line() const
    {
        char out[96];
        std::snprintf(out, sizeof out, "move-mouse-cursor %g %g%s", x, y, wrap ? " wrap" : "");
        return out;
    }

    double x = 0.0;
    double y = 0.0;
    bool wrap = false;
};

} // namespace zek::test
