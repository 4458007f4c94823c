// Test stand-ins for the parameter classes the audio engine uses, under their real names. Only the members
// the engine touches exist, with the shapes the parameters library gives them; the real library replaces
// this folder. Nothing here locks or notifies: a test plays the parameter side by calling setValue.
#pragma once

#include "CArray.h"
#include "CObject.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CAudioParam;
class CAudioParamCollector;

// The values of one parameter: groups of elements of elementSize doubles, and a default row.
class CAudioParamStorage
{
public:
    CAudioParamStorage() noexcept = default;
    CAudioParamStorage(const CAudioParamStorage&) = delete;
    CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;
    ~CAudioParamStorage() { clear(); }

    // Frees the groups and the defaults; the layout stays.
    void clear() noexcept;
    // Number of groups; growing adds empty ones.
    int32_t setGroupCount(int32_t n) noexcept;

    int32_t elementSize = 1;
    int32_t dataType = 0;
    uint8_t singleGroup = 0;
    uint8_t singleElement = 0;
    CArray<double*, 8> groupValues;
    CArray<int32_t, 16> groupCounts;
    int32_t groupCount = 0;
    uint8_t hasLayout = 0;
    int32_t defaultCount = 0;
    CArray<double, 8> defaultValues;
};

// A binding of one process to one parameter.
struct CAudioParamAllocation
{
    CAudioParam* param;
    uint8_t* updateFlag;
    uint32_t* groupMask;
    int32_t groupFilter;
    int32_t elementFilter;
    CAudioParamAllocation* prev;
    CAudioParamAllocation* next;
};

class CAudioParam
{
public:
    CAudioParam() noexcept = default;
    CAudioParam(const CAudioParam&) = delete;
    CAudioParam& operator=(const CAudioParam&) = delete;

    // Binds a process: *storageOut receives the audio values; the mask starts with the bits of the bound
    // groups (0 when the values have no layout).
    CAudioParamAllocation* addAllocation(CAudioParamStorage** storageOut, uint8_t* updateFlag,
                                         uint32_t* groupMask, int32_t group, int32_t element) noexcept;
    void removeAllocation(CAudioParamAllocation* allocation) noexcept;

    // Test side: sets one value of the audio copy (growing groups and elements as needed) and raises every
    // concerning allocation's update flag and group bit, as a change arriving on the audio thread does.
    void setValue(int32_t group, int32_t element, double value) noexcept;
    int allocationCount() const noexcept;

    CAudioParamCollector* owner = nullptr;
    const CString* fullName = nullptr;
    CAudioParamAllocation* allocationsHead = nullptr;
    CAudioParamAllocation* allocationsTail = nullptr;
    CAudioParamStorage audioValues;
};

// Owner of the parameters by full name, with the name remapping of the process graph.
class CAudioParamCollector
{
public:
    CAudioParamCollector() noexcept = default;
    CAudioParamCollector(const CAudioParamCollector&) = delete;
    CAudioParamCollector& operator=(const CAudioParamCollector&) = delete;
    ~CAudioParamCollector();

    CAudioParam* acquireParam(const CString& fullName) noexcept;
    CAudioParam* acquireParamRemapped(const CString& fullName) noexcept;
    bool isParamRemapped(const CString& fullName) const noexcept;

    // Test view.
    CAudioParam* findParam(const CString& fullName) const noexcept;
    int liveAllocations() const noexcept { return m_liveAllocations; }

    CTreeMap<CString, CAudioParam*> params;
    CTreeMap<CString, CString> remaps;

private:
    friend class CAudioParam;
    int m_liveAllocations = 0;
};

// A parameter allocated to a process definition ("audio:param-alloc").
class CAudioParamAllocDef : public CObject
{
public:
    static constexpr const char* kHeaderPath = "tests/audio/fakes/CAudioParamAllocDef";
    static CObject* create() noexcept { return new CAudioParamAllocDef(); }

    CErrorRecord* init() noexcept override;

    CString paramName;
    int32_t index = 0;
    bool useAllGroups = false;
    bool useAllElements = false;
    bool isSmoothUpdate = false;
};

// Pairs of parameter names ("audio:param-remap"); the fake reads only "orig" and "new".
class CAudioParamRemapDef : public CObject
{
public:
    static constexpr const char* kHeaderPath = "tests/audio/fakes/CAudioParamRemapDef";
    static CObject* create() noexcept { return new CAudioParamRemapDef(); }

    struct Pair
    {
        CString from;
        CString to;
    };

    ~CAudioParamRemapDef() override;
    CErrorRecord* initChilds() noexcept override;

    CArray<Pair*> pairs;
};

// A parameter definition; the fake reads "is-global" and keeps no default values.
class CAudioParamDef : public CObject
{
public:
    static constexpr const char* kHeaderPath = "tests/audio/fakes/CAudioParamDef";
    static CObject* create() noexcept { return new CAudioParamDef(); }

    CErrorRecord* init() noexcept override;

    bool isGlobal = false;
    CAudioParamStorage defaults;
};

// The fakes' creator rows ("audio:param-alloc", "audio:param-remap", "audio:param").
extern const CCreatorEntry kParamsFakeCreatorTable[];

} // namespace zek
