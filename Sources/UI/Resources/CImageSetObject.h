// The "imageset" resource object: holds one image set (CImageSet), loaded from the embedded resource (or
// file) named by its "file" attribute, under the object name through which views, text tags and controls
// find their images ("shared::is.button").
//
// Life cycle: each setting of "file" on a writable object names the set anew (an empty value does nothing;
// on a read-only object the value is ignored): the resource is opened there, but decoded only when the set is
// first asked for (imageSet, findImage), so that a module whose editor never opens decodes none of its
// artwork; once decoded, its images are kept as records beside their packed and compressed pixels, each built
// the first time it is asked for, and the decoded payload goes (CImageSet::packImages). The set lives until
// the next setting or the release.
//
// Failure: a resource that does not open fails the setting, its error wrapped with the passing call's
// location and the object's full name, and the previous set stays. A set that fails to decode at its first
// use is logged once (the same location) and reads as missing (null). Threads: set on the main thread.
// imageSet may be called from several threads at once (the first caller decodes under the object's lock, the
// others wait); the set is read-only afterwards.
#pragma once

#include "CObject.h"
#include "CString.h"

#include <atomic>
#include <mutex>

namespace zek
{

class CImage;
class CImageSet;
class CClassInfo;

class CImageSetObject : public CObject
{
public:
    static CObject* create() noexcept { return new CImageSetObject(); }
    // The plain object's event and the attribute "file".
    static void initClassInfo(CClassInfo* info) noexcept;

    CImageSetObject() noexcept = default;
    // Destroys the image set.
    ~CImageSetObject() override;

    // The setter of "file": names a new set by the value's text (its resource opened, not decoded) in place
    // of the one held.
    [[nodiscard]] virtual CErrorRecord* attrFile(CAttrValue* value) noexcept;

    // The set, decoded at the first call after its naming; null without one or when it failed to decode.
    CImageSet* imageSet() const noexcept
    {
        CImageSet* set = m_set.load(std::memory_order_acquire);
        return set || !m_pending.load(std::memory_order_acquire) ? set : decodeSet();
    }
    // Whether the named set has been decoded (or failed to), for tests.
    bool isDecoded() const noexcept;

    // The image of a set object of the shared tree (path as findObject reads it from the shared object) at
    // the first number of the named range (a missing name counts as 0). Null for a missing object or set,
    // or a number without an image; with fallback, the set's image 0 instead.
    static CImage* findImage(const CString& path, const CString& imageName, bool fallback) noexcept;

private:
    CImageSet* decodeSet() const noexcept;

    mutable std::atomic<CImageSet*> m_set{nullptr};
    mutable std::atomic<bool> m_pending{false}; // a named set waits for its decode
    mutable std::mutex m_decodeLock;            // guards m_file and m_decodeFailed, and the decode
    CString m_file;                             // the resource of the set to decode (empty: none named)
    mutable bool m_decodeFailed = false;
};

} // namespace zek
