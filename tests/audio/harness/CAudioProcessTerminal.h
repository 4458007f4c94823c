// Test stand-in for the engine's terminal process: lays its modules out per channel id or as one whole
// module, binds their parameters through the module parameter table, keeps spare instances, raises update
// flags, drives init/update/process/reset and publishes the modules' output records. Smooth-update
// replacements and their crossfades are the engine's and are not modelled: parameter changes update the
// running instances in place.
#pragma once

#include "CAudioModule.h"
#include "CAudioProcessBase.h"

namespace zek
{

class CAudioProcessTerminalBase : public CAudioProcessBase
{
public:
    CAudioProcessTerminalBase(CAudioBufferPool* pool, const char* name = "", bool whole = false) noexcept;
    ~CAudioProcessTerminalBase() override;

    virtual CAudioModule* createModule() noexcept = 0;

    // The module parameter table, built before the first block: allocation index and storage. A storage
    // that is single-group answers to bit 0 of a change mask; with useAllGroups every module is flagged.
    void addParam(int32_t index, const CAudioParamStorage* storage, bool useAllGroups = false);

    void update() noexcept override;
    void process() noexcept override;
    void reset() noexcept override;
    void changeParam(int32_t index, uint32_t groupMask = ~0u) noexcept override;

    // --- the module seam
    bool findModuleParam(int32_t index, const CAudioParamStorage** storage) const noexcept;
    const CAudioPortChannel* findLinkChannel(int32_t port, const CAudioChannelKey& channel) const noexcept;

    // --- inspection
    int32_t moduleCount() const noexcept { return int32_t(m_modules.size()); }
    CAudioModule* module(int32_t k) const noexcept { return m_modules[size_t(k)]; }
    int32_t spareCount() const noexcept { return int32_t(m_spares.size()); }
    int32_t modulesCreated() const noexcept { return m_created; }

    bool whole;
    // The process's DCDAW context, copied into every module it makes (the wrapper makes one per instance);
    // null until a test supplies one.
    CDCDAWContext* dcdawContext = nullptr;

private:
    struct ParamEntry
    {
        int32_t index;
        uint32_t mask;
        bool useAllGroups;
        const CAudioParamStorage* storage;
    };

    CAudioModule* takeModule() noexcept;
    void layoutModules() noexcept;
    void fullUpdate(CAudioModule* m) noexcept;
    void publish(double* buffer, int32_t channelId) noexcept;

    std::vector<ParamEntry> m_params;
    int32_t m_maxIndex = -1;
    std::vector<CAudioModule*> m_modules;
    std::vector<CAudioModule*> m_spares;
    std::vector<CAudioModule*> m_taken;
    int32_t m_created = 0;
};

template<class T>
class CAudioProcessTerminal : public CAudioProcessTerminalBase
{
public:
    using CAudioProcessTerminalBase::CAudioProcessTerminalBase;
    CAudioModule* createModule() noexcept override { return new T(); }
};

} // namespace zek
