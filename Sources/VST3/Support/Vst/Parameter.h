// A controller parameter (its ParameterInfo, cached normalized value and text conversions) and the
// container that owns the controller's parameters and finds them by id or index.
#pragma once

#include "Base/FObject.h"
#include "Vst/IEditController.h"

#include <atomic>
#include <map>
#include <vector>

namespace Steinberg::Vst
{

class Parameter : public FObject
{
public:
    Parameter();
    explicit Parameter(const ParameterInfo& info);
    Parameter(const TChar* title, ParamID id, const TChar* units = nullptr, ParamValue defaultNormalized = 0.,
              int32 stepCount = 0, int32 flags = ParameterInfo::kCanAutomate, UnitID unitId = kRootUnitId,
              const TChar* shortTitle = nullptr);

    ZEK_VST3_OBJ_METHODS(Parameter, FObject)

    virtual const ParameterInfo& getInfo() const { return info; }
    virtual ParameterInfo& getInfo() { return info; }

    virtual ParamValue getNormalized() const { return valueNormalized.load(std::memory_order_relaxed); }
    // Clamps to 0..1; only a value that differs from the cached one is stored and announced with
    // changed(). Answers whether the value changed.
    virtual bool setNormalized(ParamValue value);

    // Default texts: "On"/"Off" for a two-state parameter, else the plain value with the precision.
    virtual void toString(ParamValue valueNormalized, String128 string) const;
    // Reads a number as a plain value; false when the text holds none.
    virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
    // Plain values are the normalized values unless a derived class says otherwise.
    virtual ParamValue toPlain(ParamValue valueNormalized) const { return valueNormalized; }
    virtual ParamValue toNormalized(ParamValue plainValue) const { return plainValue; }

    virtual void setPrecision(int32 value) { precision = value; }

protected:
    ParameterInfo info;
    // Written by events on the audio thread and read by the host's main thread, hence atomic.
    std::atomic<ParamValue> valueNormalized{0.};
    int32 precision = 4;
};

class ParameterContainer
{
public:
    ParameterContainer() = default;
    ParameterContainer(const ParameterContainer&) = delete;
    ParameterContainer& operator=(const ParameterContainer&) = delete;

    // Takes over the caller's reference. A parameter whose id is taken already is refused: it is
    // released and null is returned.
    Parameter* addParameter(Parameter* parameter);
    // Makes a parameter from the record; null when its id is taken.
    Parameter* addParameter(const ParameterInfo& info);

    int32 getParameterCount() const { return static_cast<int32>(parameters.size()); }
    Parameter* getParameterByIndex(int32 index) const;
    // Finds a parameter by id without allocating (safe on the audio thread).
    Parameter* getParameter(ParamID id) const;
    bool removeParameter(ParamID id);
    void removeAll();

private:
    std::vector<IPtr<Parameter>> parameters;
    std::map<ParamID, size_t> indexById;
};

} // namespace Steinberg::Vst
