#include "CImageSetObject.h"

#include "CAttrValue.h"
#include "CClassInfo.h"
#include "CImageSet.h"
#include "CResourceReader.h"

namespace zek
{

namespace
{
// Where the record names a failing load, as the image set object's error site has always been numbered.
// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableImageSetObjectPath = "Sources/UI/Resources/CImageSetObject";

constexpr int kImageSetLineLoad = 53;
} // namespace

void CImageSetObject::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CImageSetObject;
    info->addAttribute("file", &attrThunk<C, &C::attrFile>);
}

CImageSetObject::~CImageSetObject()
{
    delete m_set.load();
}

CErrorRecord* CImageSetObject::attrFile(CAttrValue* value) noexcept
{
    if (isReadOnly() || !value)
        return nullptr;
    const CString* name = value->readString();
    if (!name || name->isEmpty())
        return nullptr;
    {
        CResourceReader reader;
        if (CErrorRecord* err = reader.open(*name))
            return wrapError(err, kTableImageSetObjectPath, kImageSetLineLoad, getFullName());
    }
    std::lock_guard<std::mutex> lock(m_decodeLock);
    delete m_set.exchange(nullptr);
    m_file = *name;
    m_decodeFailed = false;
    m_pending.store(true, std::memory_order_release);
    return nullptr;
}

bool CImageSetObject::isDecoded() const noexcept
{
    std::lock_guard<std::mutex> lock(m_decodeLock);
    return m_set.load() != nullptr || m_decodeFailed;
}

CImageSet* CImageSetObject::decodeSet() const noexcept
{
    std::lock_guard<std::mutex> lock(m_decodeLock);
    CImageSet* set = m_set.load(std::memory_order_acquire);
    if (set || m_decodeFailed || m_file.isEmpty())
        return set;
    set = new CImageSet();
    // Kept for drawing only: each image is kept as a record beside its packed and compressed pixels (no
    // image built at the read), built the first time a view asks for it; its pixels are read again only when
    // a copy at a new scale is made.
    if (set)
        set->keepImagesPacked(true, true);
    CErrorRecord* err =
        set ? set->load(m_file)
            : makeError(nullptr, kTableImageSetObjectPath, kImageSetLineLoad, CString::empty,
                        "@zekstr_CImageSetObject_attrFile_NoMemory Not enough memory for the image set.");
    m_pending.store(false, std::memory_order_release);
    if (err)
    {
        delete set;
        m_decodeFailed = true;
        logAndFreeError(wrapError(err, kTableImageSetObjectPath, kImageSetLineLoad,
                                  const_cast<CImageSetObject*>(this)->getFullName()));
        return nullptr;
    }
    (void)set->packImages(true); // a file whose images are not in order was read as usual
    m_set.store(set, std::memory_order_release);
    return set;
}

CImage* CImageSetObject::findImage(const CString& path, const CString& imageName, bool fallback) noexcept
{
    CObject* shared = sharedObject();
    auto* object = shared ? dynamic_cast<CImageSetObject*>(shared->findObject(path)) : nullptr;
    const CImageSet* decoded = object ? object->imageSet() : nullptr;
    if (!decoded)
        return nullptr;
    const CImageSet& set = *decoded;
    const int32_t index = set.getRangeStart(imageName);
    if (index >= 0 && index < set.imageCount() && set.image(index))
        return set.image(index);
    if (!fallback || set.imageCount() == 0)
        return nullptr;
    return set.image(0);
}

} // namespace zek
