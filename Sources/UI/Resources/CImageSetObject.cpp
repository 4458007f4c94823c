#include "CImageSetObject.h"

#include "CAttrValue.h"
#include "CClassInfo.h"
#include "CImageSet.h"

namespace zek
{

namespace
{
const CString kPath(CImageSetObject::kHeaderPath);
// Where the record names a failing load, as the image set object's error site has always been numbered.
constexpr int kLineLoad = 53;
} // namespace

void CImageSetObject::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CImageSetObject;
    info->addAttribute("file", &attrThunk<C, &C::attrFile>);
}

CImageSetObject::~CImageSetObject()
{
    delete m_set;
}

CErrorRecord* CImageSetObject::attrFile(CAttrValue* value) noexcept
{
    if (isReadOnly() || !value)
        return nullptr;
    const CString* name = value->readString();
    if (!name || name->isEmpty())
        return nullptr;
    auto* set = new CImageSet();
    if (!set)
        return makeError(nullptr, kPath, kLineLoad, getFullName(),
                         "@zekstr_CImageSetObject_attrFile_NoMemory Not enough memory for the image set.");
    if (CErrorRecord* err = set->load(*name))
    {
        delete set;
        return wrapError(err, kPath, kLineLoad, getFullName());
    }
    delete m_set;
    m_set = set;
    return nullptr;
}

CImage* CImageSetObject::findImage(const CString& path, const CString& imageName, bool fallback) noexcept
{
    CObject* shared = sharedObject();
    auto* object = shared ? dynamic_cast<CImageSetObject*>(shared->findObject(path)) : nullptr;
    if (!object || !object->m_set)
        return nullptr;
    const CImageSet& set = *object->m_set;
    const int32_t index = set.getRangeStart(imageName);
    if (index >= 0 && index < set.imageCount() && set.image(index))
        return set.image(index);
    if (!fallback || set.imageCount() == 0)
        return nullptr;
    return set.image(0);
}

} // namespace zek
