// Attribute texts, paths and scheme texts from hostile data, on a small tree with links: whatever the
// bytes, nothing crashes, nothing recurses without bound and every object is released cleanly.
//
// Input: records of [op byte][length byte][length bytes of text].
#include "CClassInfo.h"
#include "CConsole.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "ObjectTreeBuilder.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace zek;

namespace
{

// The guard keeps this to one run per process: the pool, the class table and the shared object are
// global and serve every later input, so nothing here releases them.
void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    poolInit();
    creators::initDefaultClassInfo();
    freeError(creators::registerTable(creators::kObjectCreatorTable));
    CObject* shared = CObject::create();
    shared->initRoot(nullptr);
    CObject::setSharedObject(shared);
}

// Frees the error record of a failed build, so a null result is the caller's only sign of failure.
CObject* addChild(CObject* parent, const CString& name)
{
    CObject* child = nullptr;
    freeError(test::buildChild(parent, "core:object", name, {}, child));
    return child;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    CObject* root = CObject::create();
    root->initRoot(new CObjectEnv());
    // Slots hold root, a, a/b, a/b/b, style and style/c#3; their order fixes which object an op
    // byte selects.
    CObject* objects[6] = {root, nullptr, nullptr, nullptr, nullptr, nullptr};
    objects[1] = addChild(root, "a");
    objects[2] = addChild(objects[1], "b");
    objects[3] = addChild(objects[2], "b");
    objects[4] = addChild(root, "style");
    objects[5] = addChild(objects[4], "c#3");
    const char* names[] = {"x", "y", "scheme", "full-name"};

    size_t pos = 0;
    while (pos + 2 <= size)
    {
        uint8_t op = data[pos];
        size_t length = data[pos + 1];
        pos += 2;
        // Cuts the last record to the bytes left: a length byte of 200 with 5 bytes remaining
        // gives a text of 5.
        if (length > size - pos)
            length = size - pos;
        std::string text(reinterpret_cast<const char*>(data + pos), length);
        pos += length;
        // The text ends at its first zero byte, though pos has moved past the whole record.
        CString s(text.c_str());
        // Op 0x51 runs case 1 on slot 10 % 6 = 4 with the name "y"; the name bits also take part
        // in choosing the slot.
        CObject* o = objects[(op >> 3) % 6];
        if (!o)
            continue;
        switch (op & 7)
        {
            case 0:
            case 1:
                freeError(o->setAttrFromText(names[(op >> 6) & 3], s, (op & 1) != 0));
                break;
            case 2:
                (void)o->findObject(s);
                break;
            case 3:
                (void)o->resolvePath(s);
                break;
            case 4:
                freeError(o->processSchemeAttribute(s, true));
                break;
            case 5:
                freeError(o->runPendingAttributes());
                break;
            case 6:
                // Only a leaf may go, since other slots could still point at objects below it;
                // root must last until the final release.
                if (o != root && o->childCount() == 0)
                {
                    // Release a leaf and make another under its parent with a name from the data.
                    CObject* parent = o->parent();
                    int index = (op >> 3) % 6;
                    // The parent is fetched before this call, because o must not be used after it.
                    o->release();
                    // If the build fails, the slot may become null, and later records that select
                    // it are skipped.
                    objects[index] = addChild(parent, s.isEmpty() ? CString("n") : s);
                }
                break;
            default:
                freeError(o->setAttrInt(names[(op >> 6) & 3], static_cast<int32_t>(length), true));
                break;
        }
    }
    root->release();
    return 0;
}
