// The instance preset selector ("ui:instance-preset-selector"): shows the display name of the instance's
// current program in the read-out "preset-name-readout" (set literally: a name is data), steps to the
// previous or next program of the session bank ("prev-preset", "next-preset", wrapping) and renames the
// current program when the read-out's text is edited ("text-changed").
//
// Life cycle: init binds the client and the read-out; initChilds listens to "param-registry"; dropLinks
// leaves it. The view never changes the current program itself: the registry's next report does.
// Failure: an error setting the read-out's title is logged; steps and renames without a registry, names or
// a current program do nothing. Threads: the user interface's main thread only.
#pragma once

#include "CAudioInterfaceClient.h"
#include "CParamInterfaceClient.h"
#include "CReadOut.h"
#include "CStringList.h"
#include "CTarget.h"
#include "CView.h"

namespace zek
{

class CInstancePresetSelector : public CView, public CParamInterfaceRegistryListener
{
public:
    static CObject* create() noexcept { return new CInstancePresetSelector(); }
    // The view's entries, then "next-preset", "prev-preset" and "text-changed".
    static void initClassInfo(CClassInfo* info) noexcept;

    CInstancePresetSelector() noexcept = default;
    ~CInstancePresetSelector() override = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    void dropLinks() noexcept override;

    void onListenRegistry() noexcept override {}
    // A session report: the names and the current program, then the read-out.
    void onRegistryUpdate(bool isFactory, const CString& registryId, const CStringList& presetNames,
                          int32_t currentIndex) noexcept override;

    [[nodiscard]] virtual CErrorRecord* onNextPreset() noexcept;
    [[nodiscard]] virtual CErrorRecord* onPrevPreset() noexcept;
    // The read-out's edited "title" renames the current program.
    [[nodiscard]] virtual CErrorRecord* onTextChanged() noexcept;
    // The current program's display name (empty outside the names) as the read-out's title.
    [[nodiscard]] CErrorRecord* updateReadout() noexcept;

private:
    void step(int32_t by) noexcept;
    CParamInterfaceClient* listeningClient() noexcept;

    int32_t m_listenId = -1;
    int32_t m_currentProgram = -1;
    CTarget<CAudioInterfaceClient*> m_client;
    CTarget<CReadOut*> m_readout;
    CStringList m_sessionNames;
};

} // namespace zek
