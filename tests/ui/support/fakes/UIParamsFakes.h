// Stand-ins for the controls that ui-params serve, for the tests of the rooms below the views and controls
// (the ui-params, the lists), which link no real control:
// - "test:fake-control": a control that is a CUIParamUpdateHandler in either mode and whose view records
//   its disabled state. Attributes read at init: "register" ("path:1;path:0": indexed registrations with
//   their required flags; empty keeps the not-indexed mode), "allow-absent", "disable-when-absent",
//   "interface-client" (a client reference for its undo group, which init opens when the attribute is set).
// - "test:group-source": a group selector as ui-params see it (CUIParamGroupSource): its group is the
//   attribute "group-index" read at init; setGroup changes it and fires "group-change" with "index" when
//   the group differs.
#pragma once

#include "CAttrMap.h"
#include "CAudioInterfaceClient.h"
#include "CObject.h"
#include "CStringList.h"
#include "CTarget.h"
#include "CUIDisableableView.h"
#include "CUIParam.h"
#include "CUIParamGroupSource.h"
#include "CUIParamUndoGroup.h"
#include "CUIParamUpdateHandler.h"

#include <sstream>
#include <string>
#include <vector>

namespace zek::test
{

class CFakeControl : public CObject, public CUIParamUpdateHandler, public CUIDisableableView
{
public:
    static CObject* create() noexcept { return new CFakeControl(); }

    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CObject::init())
            return err;
        if (findAttrChars("allow-absent"))
            allowAbsent = getAttrBool("allow-absent");
        if (findAttrChars("disable-when-absent"))
            disableWhenAbsent = getAttrBool("disable-when-absent");
        CStringList entries;
        getAttrString("register").split(entries, ';', true, true);
        for (int i = 0; i < entries.count(); ++i)
        {
            CString path, required;
            entries[i].splitAtColon(path, required);
            registerUIParam(path, required == CString("1"));
        }
        if (!getAttrString("interface-client").isEmpty())
        {
            client.init(this, CString::empty, CString::empty, nullptr, CString("interface-client"));
            group.init(&client);
        }
        return nullptr;
    }

    // --- the handler's owner side: every notice becomes a line
    void onRegisterUIParam(CUIParam* p) noexcept override { note("register", p); }
    void onUIParamActivated(CUIParam* p) noexcept override { note("activated", p); }
    void onUIParamDeactivated(CUIParam* p) noexcept override { note("deactivated", p); }
    CErrorRecord* onUIParamUpdate(CUIParam* p, int32_t offset, int32_t count) noexcept override
    {
        line() << "update " << name(p) << " " << offset << " " << count;
        return nullptr;
    }
    CErrorRecord* onRegisteredUIParamUpdate(const CUIParamUpdate& u) noexcept override
    {
        line() << "registered-update " << u.registrationId << " " << u.elementOffset << " " << u.elementCount;
        return nullptr;
    }
    CErrorRecord* onUIParamActivityChanged(bool active) noexcept override
    {
        line() << "activity " << (active ? 1 : 0);
        return nullptr;
    }

    // --- the view
    CErrorRecord* setDisabled(bool disabled) noexcept override
    {
        if (disabled != viewDisabled)
            disabledChanges.push_back(disabled);
        viewDisabled = disabled;
        return nullptr;
    }

    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

    bool viewDisabled = false;
    std::vector<bool> disabledChanges;
    std::vector<std::string> lines;
    CTarget<CAudioInterfaceClient*> client;
    CUIParamUndoGroup group;

private:
    static std::string name(CUIParam* p)
    {
        CString n = p->getShortName().toNarrow();
        return std::string(n.narrowText(), size_t(n.length()));
    }
    void note(const char* what, CUIParam* p) { line() << what << " " << name(p); }
    // A new line, written through a stream (g++ 12 warns on chains of string additions in release builds).
    struct Line
    {
        std::vector<std::string>& to;
        std::ostringstream text;
        ~Line() { to.push_back(text.str()); }
        template<class T>
        Line& operator<<(const T& part)
        {
            text << part;
            return *this;
        }
    };
    Line line() { return Line{lines, {}}; }
};

class CFakeGroupSource : public CObject, public CUIParamGroupSource
{
public:
    static CObject* create() noexcept { return new CFakeGroupSource(); }

    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CObject::init())
            return err;
        m_group = getAttrInt("group-index");
        return nullptr;
    }
    int32_t getGroupIndex() noexcept override { return m_group; }
    [[nodiscard]] CErrorRecord* setGroup(int32_t group) noexcept
    {
        if (group == m_group)
            return nullptr;
        m_group = group;
        CEventArgs args;
        args.findOrInsertChars("index")->setInt(group);
        return fireEvent(CString("group-change"), &args);
    }

private:
    int32_t m_group = 0;
};

inline const CCreatorEntry kUIFakeCreators[] = {
    {"test:fake-control", &CFakeControl::create, &CObject::initClassInfo},
    {"test:group-source", &CFakeGroupSource::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek::test
