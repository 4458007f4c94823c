// Fixtures of the object-model tests: a recording class with attribute setters and event handlers, a
// console that captures log lines, and the one-time registration of the test creators.
#pragma once

#include "CClassInfo.h"
#include "CConsole.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "ConsoleCapture.h"
#include "ObjectTreeBuilder.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zek::test
{

using namespace zek;

// A child built by buildChild (ObjectTreeBuilder.h) with every step expected to succeed; a failing step is
// reported with the child's name, and the child is returned all the same.
template<class Attrs = std::initializer_list<std::pair<const char*, const char*>>>
CObject* buildChecked(CObject* parent, const char* tag, const char* name, const Attrs& attrs = {},
                      const BuildSteps& steps = {})
{
    CObject* child = nullptr;
    CErrorRecord* err = buildChild(parent, tag, name, attrs, child, steps);
    EXPECT_EQ(errText(err), "") << name;
    freeError(err);
    return child;
}

// A child built by buildChild; the text of the failing step's error, or "" when every step succeeded.
template<class Attrs = std::initializer_list<std::pair<const char*, const char*>>>
std::string buildText(CObject*& child, CObject* parent, const char* tag, const char* name,
                      const Attrs& attrs = {}, const BuildSteps& steps = {})
{
    CErrorRecord* err = buildChild(parent, tag, name, attrs, child, steps);
    std::string text = errText(err);
    freeError(err);
    return text;
}

// A shared list of what the recording objects saw, in order.
inline std::vector<std::string>& journal()
{
    static std::vector<std::string> j;
    return j;
}

// The journal's lines so far, leaving it empty.
inline std::vector<std::string> takeJournal()
{
    std::vector<std::string> out;
    out.swap(journal());
    return out;
}

// Sets an attribute now (its setter runs); the error's first line without the message id, or "".
inline std::string set(CObject* o, const char* attr, const char* value)
{
    return firstLine(o->setAttrFromText(CString(attr), CString(value), true));
}

class CRecorder : public CObject
{
public:
    static CObject* create() noexcept { return new CRecorder(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    // Objects of the recording classes alive now: every test ends with none.
    static int& live()
    {
        static int n = 0;
        return n;
    }
    CRecorder() noexcept { ++live(); }
    ~CRecorder() override { --live(); }

    [[nodiscard]] virtual CErrorRecord* attrWidth(CAttrValue* value) noexcept { return note("width", value); }
    [[nodiscard]] virtual CErrorRecord* attrColor(CAttrValue* value) noexcept { return note("color", value); }
    [[nodiscard]] virtual CErrorRecord* attrTitle(CAttrValue* value) noexcept { return note("title", value); }
    [[nodiscard]] virtual CErrorRecord* attrFail(CAttrValue*) noexcept
    {
        journal().push_back(text(getShortName()) + ".fail");
        return makeError(nullptr, ZEK_HERE, getFullName(), "@zekstr_Test_attr_Fail Setter failed.");
    }
    [[nodiscard]] virtual CErrorRecord* onPing() noexcept
    {
        journal().push_back(text(getShortName()) + ".ping");
        return action ? action(this, nullptr) : nullptr;
    }
    [[nodiscard]] virtual CErrorRecord* onGot(CEventArgs* args) noexcept
    {
        std::string line = text(getShortName()) + ".got";
        if (CAttrValue* n = args->findChars("n"))
            line += " n=" + text(*n->readString());
        if (args->findChars("listener"))
            line += " +listener";
        journal().push_back(line);
        return action ? action(this, args) : nullptr;
    }
    [[nodiscard]] virtual CErrorRecord* onRequestViewAreaUpdates() noexcept
    {
        journal().push_back(text(getShortName()) + ".request-view-area-updates");
        return nullptr;
    }

    std::function<CErrorRecord*(CRecorder*, CEventArgs*)> action;

private:
    [[nodiscard]] CErrorRecord* note(const char* what, CAttrValue* value) noexcept
    {
        const CString* s = value->readString();
        journal().push_back(text(getShortName()) + "." + what + "=" + (s ? text(*s) : std::string("?")));
        return nullptr;
    }
};

// A class that overrides one setter of its base: its record holds its own thunk.
class CRecorderWide : public CRecorder
{
public:
    static CObject* create() noexcept { return new CRecorderWide(); }
    static void initClassInfo(CClassInfo* info) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrWidthWide(CAttrValue*) noexcept
    {
        journal().push_back(text(getShortName()) + ".wide-width");
        return nullptr;
    }
};

inline void CRecorder::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    info->addAttribute("width", &attrThunk<CRecorder, &CRecorder::attrWidth>);
    info->addAttribute("color", &attrThunk<CRecorder, &CRecorder::attrColor>);
    info->addAttribute("title", &attrThunk<CRecorder, &CRecorder::attrTitle>);
    info->addAttribute("fail", &attrThunk<CRecorder, &CRecorder::attrFail>);
    info->addEvent("ping", &eventThunk<CRecorder, &CRecorder::onPing>);
    info->addEventWithArgs("got", &eventArgsThunk<CRecorder, &CRecorder::onGot>);
    info->addEvent("request-view-area-updates", &eventThunk<CRecorder, &CRecorder::onRequestViewAreaUpdates>);
}

inline void CRecorderWide::initClassInfo(CClassInfo* info) noexcept
{
    CRecorder::initClassInfo(info);
    info->addAttribute("width", &attrThunk<CRecorderWide, &CRecorderWide::attrWidthWide>);
}

// An interface some classes implement beside CObject.
class CTestInterface
{
public:
    virtual ~CTestInterface() = default;
    virtual int answer() const { return 42; }
};

class CWithInterface : public CObject, public CTestInterface
{
public:
    static CObject* create() noexcept { return new CWithInterface(); }
};

inline const CCreatorEntry kTestCreators[] = {
    {"test:recorder", &CRecorder::create, &CRecorder::initClassInfo},
    {"test:recorder-wide", &CRecorderWide::create, &CRecorderWide::initClassInfo},
    {"test:with-interface", &CWithInterface::create, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

// Registers the default record, the plain-object table and the test table once per process.
inline void registerTestCreators()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       creators::initDefaultClassInfo();
                       freeError(creators::registerTable(creators::kObjectCreatorTable));
                       freeError(creators::registerTable(kTestCreators));
                   });
}

// A fixture with a shared tree (so that trees stay writable after initialisation, as in the product) and an
// instance-like root with an environment, plus captured log lines.
class ObjectFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerTestCreators();
        journal().clear();
        CConsole::registerConsole(&console);
        shared = CObject::create();
        shared->initRoot(nullptr);
        CObject::setSharedObject(shared);
        root = makeRoot();
    }
    void TearDown() override
    {
        if (root)
        {
            // Every registration of the tree went with its listener: no sender entry is left behind.
            EXPECT_EQ(listenersLeftAfterRelease(root), 0);
            root->release();
        }
        CObject::setSharedObject(nullptr);
        shared->release();
        CConsole::registerConsole(nullptr);
        EXPECT_EQ(CRecorder::live(), 0);
        EXPECT_EQ(CObjectEnv::liveCount(), 0);
    }

    // Releases every child of a root and counts the sender entries its environment still holds.
    static int listenersLeftAfterRelease(CObject* r)
    {
        while (r->childCount() > 0)
            r->childAt(r->childCount() - 1)->release();
        return r->env() ? r->env()->senderCount() : 0;
    }

    static CObject* makeRoot()
    {
        CObject* r = CObject::create();
        r->initRoot(new CObjectEnv());
        return r;
    }

    // Adds and fully initialises a child. Only a failed add is expected not to happen: a fixture object whose
    // own init refuses its missing data (a palette without its colour list) still serves what the test asks.
    static CObject* add(CObject* parent, const char* name, const char* tag = "core:object")
    {
        CObject* child = nullptr;
        freeError(buildChild(parent, tag, name, {}, child));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    static CRecorder* addRecorder(CObject* parent, const char* name)
    {
        return static_cast<CRecorder*>(add(parent, name, "test:recorder"));
    }

    std::vector<std::string> logLines()
    {
        std::lock_guard<std::mutex> guard(console.lock);
        return console.lines;
    }

    CCaptureConsole console;
    CObject* shared = nullptr;
    CObject* root = nullptr;
};

} // namespace zek::test
