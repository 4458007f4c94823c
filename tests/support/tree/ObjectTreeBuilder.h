// The object-tree builder of the tests, benchmarks and fuzzers: a child added under its parent from a tag
// and a name, its attribute texts set, then its three phases run (init, post-init, its children's init), in
// the order the data-set loader follows, with hooks for the children a test adds on the way. Every test that
// builds a tree by hand builds it through this.
//
// Life cycle: the child belongs to its parent's tree from the moment it is added, also when a later step
// fails (it is then half initialised and released with the tree). Threads: the thread that owns the tree.
//
// Failure: the first failing step's error record, which the caller owns; the later steps do not run. A child
// that could not be added is null. Free of the test framework, so that benchmarks and fuzzers use it too.
#pragma once

#include "CErrorRecord.h"
#include "CObject.h"
#include "CString.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace zek::test
{

// How a child is built beyond its tag, name and attributes.
struct BuildSteps
{
    // Set each attribute now (its setter runs at once and a failing one stops the build) instead of queuing
    // it for the child's init as a data set's attributes are.
    bool setNow = false;
    // Runs after the attributes are set, before the init: where a test adds children that the object's own
    // init reads (a palette's colour list).
    std::function<void(CObject*)> beforeInit{};
    // Runs after the post-init, before the children's init: where a test adds the child's own children.
    std::function<void(CObject*)> beforeChildren{};
};

inline CString attrString(const char* text) noexcept
{
    return CString(text);
}
inline CString attrString(const std::string& text) noexcept
{
    return CString(text.c_str());
}
inline const CString& attrString(const CString& text) noexcept
{
    return text;
}

// Builds a child of parent (see above); attrs is any list of (name, text) pairs of C strings, strings or
// CStrings, a braced list of C-string pairs included.
template<class Attrs = std::initializer_list<std::pair<const char*, const char*>>>
[[nodiscard]] CErrorRecord* buildChild(CObject* parent, const CString& tag, const CString& name,
                                       const Attrs& attrs, CObject*& child,
                                       const BuildSteps& steps = {}) noexcept
{
    child = nullptr;
    CErrorRecord* err = parent->addChild(child, tag, name, false);
    if (err || !child)
        return err;
    for (const auto& [attr, text] : attrs)
    {
        err = child->setAttrFromText(attrString(attr), attrString(text), steps.setNow);
        if (err && steps.setNow)
            return err;
        freeError(err);
    }
    if (steps.beforeInit)
        steps.beforeInit(child);
    err = child->init();
    if (!err)
        err = child->postInit();
    if (!err && steps.beforeChildren)
        steps.beforeChildren(child);
    if (!err)
        err = child->initChilds();
    return err;
}

} // namespace zek::test
