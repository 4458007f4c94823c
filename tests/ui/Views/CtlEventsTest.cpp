// The control-event layer's class information: a handler's failure, whichever view class overrides the
// operation, goes up wrapped at this layer's header, for each kind of entry (an attribute, an event without
// arguments, an event with them).
#include "CViewBaseCtlEvents.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

CErrorRecord* handlerFailure() noexcept
{
    return makeError(nullptr, CString("tests/Handler"), 1, CString::empty, CString("Handler failed."));
}

// A view whose every control-event operation fails.
class CFailingCtlView : public CViewBaseCtlEvents
{
public:
    void invalidateWindowRect(const CLayoutRect&, CViewBasePlacement*) noexcept override {}
    CErrorRecord* onVisibilityChanged() noexcept override { return nullptr; }

    CErrorRecord* attrIsClickThrough(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* onBlur() noexcept override { return handlerFailure(); }
    CErrorRecord* onFocus(CEventArgs*) noexcept override { return handlerFailure(); }
    CErrorRecord* onKeyPress(CEventArgs*) noexcept override { return handlerFailure(); }
    CErrorRecord* onKeyRelease(CEventArgs*) noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseCancel() noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseCancelR() noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseEnter() noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseEnterTop() noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseExit() noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseExitTop() noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseTopExit() noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseMove(CEventArgs*) noexcept override { return handlerFailure(); }
    CErrorRecord* onMousePress(CEventArgs*) noexcept override { return handlerFailure(); }
    CErrorRecord* onMousePressR(CEventArgs*) noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseRelease(CEventArgs*) noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseReleaseR(CEventArgs*) noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseWheel(CEventArgs*) noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseXbuttonPress(CEventArgs*) noexcept override { return handlerFailure(); }
    CErrorRecord* onMouseXbuttonRelease(CEventArgs*) noexcept override { return handlerFailure(); }
};

const char kHeader[] = "Sources/UI/Views/CViewBaseCtlEvents.h";

// The header's lines, to show that a location's line is the wrap of that header's entry.
std::vector<std::string> headerLines()
{
    std::vector<std::string> out;
    std::ifstream in(std::string(ZEK_SOURCE_ROOT) + "/" + kHeader);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

// Each kind of entry wraps at its own line of the layer's header, the same line for every entry of the kind;
// the line is the entry's wrap, not a place of the object model.
TEST(CtlEventsEntries, AHandlersFailureIsWrappedAtTheLayersHeader)
{
    CClassInfo info;
    CViewBaseCtlEvents::initClassInfo(&info);
    CFailingCtlView view;
    const std::vector<std::string> header = headerLines();
    ASSERT_FALSE(header.empty());
    // The location line of the entry's wrap; checks the failure's own lines before it.
    auto locationOf = [&](CErrorRecord* err)
    {
        const std::string lines = allLines(err);
        const std::string head = "Handler failed.\ntests/Handler( 1 )\n";
        EXPECT_EQ(lines.substr(0, head.size()), head) << lines;
        const std::string location = lines.size() > head.size() ? lines.substr(head.size()) : "";
        const std::string prefix = std::string(kHeader) + "( ";
        EXPECT_EQ(location.substr(0, prefix.size()), prefix) << location;
        const int line = std::atoi(location.c_str() + std::min(prefix.size(), location.size()));
        EXPECT_GT(line, 0);
        if (line > 0 && size_t(line) <= header.size())
        {
            EXPECT_NE(header[size_t(line - 1)].find("wrapError(err, ZEK_HERE"), std::string::npos)
                << header[size_t(line - 1)];
        }
        return line;
    };

    const auto* setter = info.attrHandlers.find(CString("is-click-through"));
    ASSERT_NE(setter, nullptr);
    const int attrLine = locationOf(setter->value(&view, nullptr));

    const char* plain[] = {"blur",       "mouse-cancel",   "mouse-cancel-r", "mouse-enter", "mouse-enter-top",
                           "mouse-exit", "mouse-exit-top", "mouse-top-exit"};
    const char* withArgs[] = {"focus",       "key-press",           "key-release",          "mouse-move",
                              "mouse-press", "mouse-press-r",       "mouse-release",        "mouse-release-r",
                              "mouse-wheel", "mouse-xbutton-press", "mouse-xbutton-release"};
    std::vector<int> plainLines;
    for (const char* name : plain)
    {
        SCOPED_TRACE(name);
        const auto* entry = info.eventHandlers.find(CString(name));
        ASSERT_NE(entry, nullptr);
        ASSERT_FALSE(entry->value.takesArgs);
        plainLines.push_back(locationOf(entry->value.plain(&view)));
    }
    std::vector<int> argsLines;
    CEventArgs args;
    for (const char* name : withArgs)
    {
        SCOPED_TRACE(name);
        const auto* entry = info.eventHandlers.find(CString(name));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->value.takesArgs);
        argsLines.push_back(locationOf(entry->value.withArgs(&view, &args)));
    }
    EXPECT_EQ(plainLines, std::vector<int>(plainLines.size(), plainLines[0]));
    EXPECT_EQ(argsLines, std::vector<int>(argsLines.size(), argsLines[0]));
    EXPECT_NE(attrLine, plainLines[0]);
    EXPECT_NE(attrLine, argsLines[0]);
    EXPECT_NE(plainLines[0], argsLines[0]);
}

} // namespace zek::test
