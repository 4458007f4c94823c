// Failures of the events these objects fire come back wrapped with the class's source path and the object's
// full name, and leave the object as its description says.
#include "ListsFixture.h"

namespace zek::test
{

class ListsFailureTest : public ListsFixture
{
protected:
    // A recorder whose "ping" fails, following one event of an object of the lists.
    CRecorder* failOn(const char* path, const char* event)
    {
        CRecorder* r = addRecorder(ui, "failing");
        r->action = [](CRecorder*, CEventArgs*) {
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_Test_listener_Fail Listener failed.");
        };
        r->listenObject(at(path)->getFullName(), CString(event), CString("ping"));
        return r;
    }
};

TEST_F(ListsFailureTest, AFailingHandlerComesBackWithTheSourcePathAndTheObjectsName)
{
    failOn(".scales", "values-changed");
    CStringList texts;
    texts.addChars("x");
    const std::string valueList = takeErrText(at<CValueList>(".scales")->setValues(texts));
    EXPECT_EQ(valueList.rfind("Listener failed.|", 0), 0u) << valueList;
    EXPECT_NE(valueList.find("Sources/UI/Lists/CValueList.cpp( "), std::string::npos) << valueList;
    EXPECT_NE(valueList.find(" // ui.lists.scales"), std::string::npos) << valueList;
    // The texts are already replaced.
    EXPECT_EQ(textsOf(at<CValueList>(".scales")->values()), (std::vector<std::string>{"x"}));
    at(".^failing")->release();

    failOn(".sel-attr", "group-change");
    const std::string selector = takeErrText(at<CParamGroupSelector>(".sel-attr")->setGroupIndex(0));
    EXPECT_NE(selector.find("Sources/UI/Lists/CParamGroupSelector.cpp( "), std::string::npos) << selector;
    EXPECT_NE(selector.find(" // ui.lists.sel-attr"), std::string::npos) << selector;
    at(".^failing")->release();

    failOn(".mm-attrs", "min-max-update");
    const std::string range = takeErrText(at<CMinMax>(".mm-attrs")->setAttrDouble(CString("max"), 4.0, true));
    EXPECT_NE(range.find("Sources/UI/Lists/CMinMax.cpp( "), std::string::npos) << range;
    EXPECT_NE(range.find(" // ui.lists.mm-attrs"), std::string::npos) << range;
    at(".^failing")->release();

    failOn(".adapter", "dynamic-list-updated");
    const std::string adapter = takeErrText(at<CDynListValueList>(".adapter")->onValuesChanged());
    EXPECT_NE(adapter.find("Sources/UI/Lists/CDynList.cpp( "), std::string::npos) << adapter;
    EXPECT_NE(adapter.find("Sources/UI/Lists/CDynListValueList.cpp( "), std::string::npos) << adapter;
    EXPECT_NE(adapter.find(" // ui.lists.adapter"), std::string::npos) << adapter;
    EXPECT_EQ(at<CDynListValueList>(".adapter")->cachedListCount(), 0);
}

} // namespace zek::test
