// The undo history view on the real audio side's undo history: the buttons at the ends and before any
// history, undo, redo and a pick from the change log sent as positions, the change log's current entry, and
// the children it requires.
#include "CHistory.h"
#include "CUIParam.h"
#include "PanelsTestSupport.h"

#include <functional>

namespace zek::test
{
namespace
{

class HistoryTest : public PanelsFixture
{
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        top = addRootView();
        delayParam = bound(addBridge("delay-bridge", "plugin.mono"), "editor", 0);
    }
    // The history view with its list and buttons (withSelect: the change-log button, and the log enabled).
    CHistory* history(bool withSelect, bool withList = true, std::string* failure = nullptr)
    {
        CObject* o = nullptr;
        CErrorRecord* err = buildChild(
            top, "ui:history", "history",
            {{"interface-client", "ui.interface-client"}, {"is-log-enabled", withSelect ? "true" : "false"}},
            o,
            {.beforeChildren = [&](CObject* h)
             {
                 if (withList)
                     make(h, "history-list", "ui:value-list-manual", {});
                 for (const char* b : {"button-undo", "button-redo"})
                     make(h, b, "ui:view", {});
                 if (withSelect)
                     make(h, "button-select", "ui:view", {});
             }});
        const std::string error = errText(err);
        freeError(err);
        if (failure)
            *failure = error;
        else
            EXPECT_EQ(error, "");
        tick();
        return dynamic_cast<CHistory*>(o);
    }
    // One undo step: the delay set to v.
    void step(double v)
    {
        delayParam->beginChange(0, -1, nullptr, false);
        delayParam->setPlainValues(0, -1, plain(v));
        delayParam->endChange(false);
        tick();
        tick();
    }
    // "u" or "-" for the undo button, then the redo button.
    std::string buttons(CHistory* h)
    {
        std::string out;
        for (const char* b : {".button-undo", ".button-redo"})
            out += h->findObject(CString(b))->getAttrInt("is-disabled") ? '-' : (b[8] == 'u' ? 'u' : 'r');
        return out;
    }
    std::vector<std::string> positions()
    {
        std::vector<std::string> out;
        for (const std::string& r : audio->takeRequests())
            if (r.rfind("set-undo-history-pos", 0) == 0)
                out.push_back(r);
        return out;
    }
    std::vector<std::string> listed(CHistory* h)
    {
        return textsOf(dynamic_cast<CValueList*>(h->findObject(CString(".history-list")))->values());
    }
    void settle()
    {
        tick();
        tick();
    }

    CObject* top = nullptr;
    CUIParam* delayParam = nullptr;
};

TEST_F(HistoryTest, ButtonsFollowThePositionAndCommandsSendPositions)
{
    CHistory* h = history(true);
    // A fresh history: one entry, the current one; nothing to undo or redo.
    EXPECT_EQ(listed(h), std::vector<std::string>{"Undo history start"});
    EXPECT_EQ(buttons(h), "--");
    EXPECT_EQ(h->findObject(CString(".button-select"))->getAttrInt("selected-item"), 0);
    for (double v : {4.0, 5.0, 6.0})
        step(v);
    ASSERT_EQ(listed(h).size(), 4u);
    EXPECT_EQ(buttons(h), "u-");
    EXPECT_EQ(h->findObject(CString(".button-select"))->getAttrInt("selected-item"), 3);
    audio->takeRequests();
    EXPECT_EQ(errText(h->runEventNoArgs(CString("undo-clicked"))), "");
    EXPECT_EQ(positions(), std::vector<std::string>{"set-undo-history-pos 2"});
    settle();
    EXPECT_EQ(buttons(h), "ur");
    EXPECT_EQ(h->findObject(CString(".button-select"))->getAttrInt("selected-item"), 2);
    // A pick from the change log: the first entry, whatever the position.
    CEventArgs args;
    args.findOrInsertChars("index")->setInt(0);
    EXPECT_EQ(errText(h->runEvent(CString("popup-result"), &args)), "");
    EXPECT_EQ(positions(), std::vector<std::string>{"set-undo-history-pos 0"});
    settle();
    EXPECT_EQ(buttons(h), "-r");
    EXPECT_EQ(errText(h->runEventNoArgs(CString("redo-clicked"))), "");
    EXPECT_EQ(positions(), std::vector<std::string>{"set-undo-history-pos 1"});
    settle();
    EXPECT_EQ(buttons(h), "ur");
    EXPECT_EQ(delayParam->getValues(0, -1).v[0], 4.0);
}

TEST_F(HistoryTest, WithoutTheLogOnlyTheListAndButtons)
{
    CHistory* h = history(false);
    step(3.0);
    EXPECT_EQ(listed(h).size(), 2u);
    EXPECT_EQ(buttons(h), "u-");
}

TEST_F(HistoryTest, AMissingListFailsInitChilds)
{
    std::string failure;
    history(false, false, &failure);
    EXPECT_NE(failure.find("Unable to find object '.history-list'"), std::string::npos) << failure;
}

} // namespace
} // namespace zek::test
