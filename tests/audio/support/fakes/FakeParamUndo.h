// An undo owner as the parameter interface (CParamInterfaceBase, in the exchange room) is one, for the tests
// and fuzzers below the exchange: a CAudioParamUndo under a test tag whose undo target is the collector named
// by "param-collector", counting the history notifications.
#pragma once

#include "CAudioParamCollector.h"
#include "CAudioParamUndo.h"
#include "CClassInfo.h"

#include <atomic>

namespace zek::test
{

class FakeParamUndo : public CAudioParamUndo
{
public:
    static constexpr const char* kTag = "test:param-undo";
    static CObject* create() noexcept { return new FakeParamUndo(); }

    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CAudioParamUndo::init())
            return err;
        CAudioParamCollector* collector = nullptr;
        if (CErrorRecord* err = findObjectByAttr(collector, CString("param-collector"), true))
            return err;
        setUndoTarget(collector);
        return nullptr;
    }

    // Registers the tag once per program.
    [[nodiscard]] static CErrorRecord* registerCreator() noexcept
    {
        static const CCreatorEntry table[] = {
            {kTag, &FakeParamUndo::create, &CObject::initClassInfo},
            {"", nullptr, nullptr},
        };
        return creators::registerTable(table);
    }

    std::atomic<int> changes{0};

protected:
    void onUndoHistoryChanged() noexcept override { ++changes; }
};

} // namespace zek::test
