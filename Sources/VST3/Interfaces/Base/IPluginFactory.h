// The module's class factory interfaces and their information records, and IPluginBase, the
// initialize/terminate pair of every created object.
#pragma once

#include "Base/FUnknown.h"

namespace Steinberg
{

// The two calls form a pair around an object's working life. The context is a plain FUnknown,
// which the object queries for host interfaces such as IHostApplication.
class IPluginBase : public FUnknown
{
public:
    virtual tresult PLUGIN_API initialize(FUnknown* context) = 0;
    virtual tresult PLUGIN_API terminate() = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

// Crosses the module boundary as raw memory, so field order and array sizes are fixed: 64 + 256 +
// 128 + 4 = 452 bytes. Each text has to fit with its terminating zero, which leaves 63 characters
// for the vendor.
struct PFactoryInfo
{
    // Bit 2 is not used here: the values run 1, 2, 8, 16.
    enum FactoryFlags : int32
    {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    enum
    {
        kURLSize = 256,
        kEmailSize = 128,
        kNameSize = 64,
    };

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

struct PClassInfo
{
    enum ClassCardinality : int32
    {
        kManyInstances = 0x7FFFFFFF,
    };
    enum
    {
        kCategorySize = 32,
        kNameSize = 64,
    };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

// Starts with the same four fields as PClassInfo, in the same order, and appends the rest.
struct PClassInfo2
{
    enum
    {
        kVendorSize = 64,
        kVersionSize = 64,
        kSubCategoriesSize = 128,
    };

    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

// The sizes count characters, not bytes, so the 64 UTF-16 units of name take 128 bytes. The
// category and subCategories texts stay 8-bit.
struct PClassInfoW
{
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[PClassInfo2::kSubCategoriesSize];
    char16 vendor[PClassInfo2::kVendorSize];
    char16 version[PClassInfo2::kVersionSize];
    char16 sdkVersion[PClassInfo2::kVersionSize];
};

class IPluginFactory : public FUnknown
{
public:
    virtual tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 PLUGIN_API countClasses() = 0;
    // Valid indices run from 0 to countClasses() - 1.
    virtual tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) = 0;
    // Both ids are typed as strings but carry 16 raw bytes with no terminator, and zero bytes may
    // occur inside them. Compare them with iidEqual, not with string functions. The object
    // returned already carries a reference for the caller, which owned() can adopt.
    virtual tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

// Each later factory version derives from the one before, so the older methods keep their vtable
// slots and new ones follow them.
class IPluginFactory2 : public IPluginFactory
{
public:
    virtual tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

class IPluginFactory3 : public IPluginFactory2
{
public:
    virtual tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult PLUGIN_API setHostContext(FUnknown* context) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

} // namespace Steinberg
