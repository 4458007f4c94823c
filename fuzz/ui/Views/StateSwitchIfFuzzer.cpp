// Random 'if' texts for the state switch: whatever the text, nothing crashes, leaks or hangs, and each
// text either parses (and evaluates) or gives one of the parser's errors, or the object model's lookup
// errors for a name that is no bridge.
#include "CConsole.h"
#include "CObjectEnv.h"
#include "CStateSwitch.h"
#include "ObjectTreeBuilder.h"
#include "RecordText.h"
#include "UIParamsCreators.h"
#include "UIViewsCreators.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zek;

namespace
{

class CSilentConsole : public CConsole
{
public:
    void clear() override {}
    void print(const char*) override {}
};

const char* const kAllowed[] = {
    "Condition group list cannot be empty: '",
    "Condition list cannot be empty: '",
    "Default bridge name is not set.",
    "Invalid 'if' attribute syntax.",
    "Value list cannot be empty: '",
    "The '!' sign is only allowed before the list of values: '",
    "Invalid integer value '",
    "Unable to find object '",
    "Incompatible type of object '",
};

CObject* build(CObject* parent, const char* tag, const char* name,
               std::initializer_list<std::pair<const char*, const char*>> attrs)
{
    CObject* child = nullptr;
    CErrorRecord* err = test::buildChild(parent, tag, name, attrs, child);
    if (err)
    {
        std::fprintf(stderr, "set-up failed: %s\n", test::allLines(err).c_str());
        std::abort();
    }
    return child;
}

CStateSwitch* theSwitch()
{
    static CStateSwitch* sw = []
    {
        static CSilentConsole console;
        CConsole::registerConsole(&console);
        creators::initDefaultClassInfo();
        freeError(creators::registerTable(creators::kObjectCreatorTable));
        freeError(registerUIParamsCreators());
        freeError(registerUIViewsCreators());
        // With a shared tree, as in the product, the instance tree stays writable after initialisation.
        CObject* shared = CObject::create();
        shared->initRoot(nullptr);
        CObject::setSharedObject(shared);
        CObject* root = CObject::create();
        root->initRoot(new CObjectEnv());
        auto* made =
            static_cast<CStateSwitch*>(build(root, "ui:state-switch", "sw", {{"is-simple-value", "true"}}));
        build(made, "ui:ui-param", "simple", {{"is-simple-attr", "true"}, {"shared-attribute-value", "1"}});
        return made;
    }();
    return sw;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    CStateSwitch* sw = theSwitch();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CString text;
    if (!text.assignUTF8Bytes(bytes.data(), int(bytes.size())))
        return 0;
    CStateSwitch::CState state;
    CErrorRecord* err = sw->buildExpression(text, state);
    if (!err)
    {
        (void)sw->evaluateExpression(state);
        return 0;
    }
    const std::string line = test::firstLine(err);
    for (const char* allowed : kAllowed)
        if (line.find(allowed) == 0)
            return 0;
    std::abort();
}
