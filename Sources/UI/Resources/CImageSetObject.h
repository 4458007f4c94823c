// The "imageset" resource object: holds one image set (CImageSet), loaded from the embedded resource (or
// file) named by its "file" attribute, under the object name through which views, text tags and controls
// find their images ("shared::is.button").
//
// Life cycle: each setting of "file" on a writable object loads the set again (an empty value does
// nothing; on a read-only object the value is ignored); the set lives until the next load or the release.
//
// Failure: a failing load returns its error wrapped with kHeaderPath and the object's full name; the
// previous set stays.
// Threads: loaded on the main thread; the set is read-only afterwards.
#pragma once

#include "CObject.h"

namespace zek
{

class CImage;
class CImageSet;
class CClassInfo;

class CImageSetObject : public CObject
{
public:
    static constexpr const char* kHeaderPath = "Sources/UI/Resources/CImageSetObject.h";

    static CObject* create() noexcept { return new CImageSetObject(); }
    // The plain object's event and the attribute "file".
    static void initClassInfo(CClassInfo* info) noexcept;

    CImageSetObject() noexcept = default;
    // Destroys the image set.
    ~CImageSetObject() override;

    // The setter of "file": loads a new set from the value's text and replaces the one held.
    [[nodiscard]] virtual CErrorRecord* attrFile(CAttrValue* value) noexcept;

    // The set, or null before a load succeeded.
    CImageSet* imageSet() const noexcept { return m_set; }

    // The image of a set object of the shared tree (path as findObject reads it from the shared object) at
    // the first number of the named range (a missing name counts as 0). Null for a missing object or set,
    // or a number without an image; with fallback, the set's image 0 instead.
    static CImage* findImage(const CString& path, const CString& imageName, bool fallback) noexcept;

private:
    CImageSet* m_set = nullptr;
};

} // namespace zek
