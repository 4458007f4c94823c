// The user interface's audio interface object ("audio:interface-client"): the parameter interface client plus
// the audio-specific messages (CAudioInterfaceMessages.h). It keeps the instance's channel counts and sample
// rate as last reported (firing an event of the message's name after each), registers visualisation
// listenings and asks for visualisation data and export slot names for one visualisation processor, to which
// it hands every visualisation message, and mirrors the parameter named by "group-names-param" to give group
// display names.
//
// Counts read 2 (sidechain 0) and the rate 44100 Hz until the first replies. A sample-rate message whose
// serial is below the last one taken is ignored. Visualisation listen ids are (client number << 16) + n,
// n = 1, 2, ... and never reused.
//
// Threads: the user interface's main thread; handlers run under the client connector's mutex.
#pragma once

#include "CAudioParamInfo.h"
#include "CAudioParamStorage.h"
#include "CCheckedObject.h"
#include "CParamInterfaceClient.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CInputStream;

// Receives the visualisation messages of a client (the visualisation exchange).
class CAudioInterfaceVizProcessor : public CCheckedObject
{
public:
    virtual ~CAudioInterfaceVizProcessor() = default;
    virtual void onStartViz() noexcept = 0;
    virtual void onStopViz() noexcept = 0;
    virtual void onClearClient() noexcept = 0;
    // The reader stands after the message name.
    [[nodiscard]] virtual CErrorRecord* onVizData(CInputStream& reader) noexcept = 0;
    [[nodiscard]] virtual CErrorRecord* onExportSlotNames(CInputStream& reader) noexcept = 0;
};

class CAudioInterfaceClient : public CParamInterfaceClient
{
public:
    static CObject* create() noexcept { return new CAudioInterfaceClient(); }
    // The parameter interface client's handlers plus the ten audio messages.
    static void initClassInfo(CClassInfo* info) noexcept;

    CAudioInterfaceClient() noexcept : m_groupNamesListener(this) {}
    ~CAudioInterfaceClient() override;

    // The client's own initialisation; the counts' starting values; the four count and rate requests; the
    // group-names listening when "group-names-param" is set.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // "unlisten-viz" for every visualisation listening (the entries stay), then the client's own.
    void dropLinks() noexcept override;

    // --- requests
    // Sends "listen-viz" (slot -1: the instance's own source) and returns the new listen id.
    int32_t listenViz(int32_t exportSlot, const CString& vizName) noexcept;
    // Sends "unlisten-viz" for an id handed out and not yet unlistened; nothing otherwise.
    void unlistenViz(int32_t listenId) noexcept;
    void requestVizData(double updateRate) noexcept;
    void requestExportSlotNames() noexcept;

    // The text of the group-names parameter's element for the group; "1", "2" ... without its information.
    CString getGroupName(int32_t group) noexcept;

    // Set and cleared by the processor itself (not owned).
    void setVizProcessor(CAudioInterfaceVizProcessor* processor) noexcept { m_vizProcessor = processor; }
    CAudioInterfaceVizProcessor* vizProcessor() const noexcept { return m_vizProcessor; }
    int32_t vizListenCount() const noexcept { return m_vizListens.count(); }

    // --- message handlers (arguments from reader())
    [[nodiscard]] virtual CErrorRecord* onClearClient() noexcept;
    [[nodiscard]] virtual CErrorRecord* onStartViz() noexcept;
    [[nodiscard]] virtual CErrorRecord* onStopViz() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUpdateInternalChannelCount() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUpdateGroupCount() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUpdateIoChannelCounts() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUpdateSampleRate() noexcept;
    [[nodiscard]] virtual CErrorRecord* onVizData() noexcept;
    [[nodiscard]] virtual CErrorRecord* onExportSlotNames() noexcept;
    // The user interface's entry (a control runs this event): sends "import-channel-labels".
    [[nodiscard]] virtual CErrorRecord* onImportChannelLabels() noexcept;

    // The last values reported; read them when the event of the same name arrives.
    int32_t internalChannelCount = 2;
    int32_t groupCount = 2;
    int32_t inputChannelCount = 2; // sidechain channels included
    int32_t outputChannelCount = 2;
    int32_t sidechainChannelCount = 0;
    double sampleRate = 44100.0;
    int32_t sampleRateSerial = 0;
    // False until the first "update-sample-rate" was taken: sampleRate is a stand-in until then.
    bool isSampleRateReported = false;

private:
    struct CVizListenEntry
    {
        int32_t exportSlot = -1;
        CString vizName;
    };
    class CGroupNamesParamListener : public CParamInterfaceParamListener
    {
    public:
        explicit CGroupNamesParamListener(CAudioInterfaceClient* owner) noexcept : m_owner(owner) {}
        [[nodiscard]] CErrorRecord* onParamInfo(CInputStream& reader) noexcept override;
        void onParamChange(const CAudioParamChange& change) noexcept override;

    private:
        CAudioInterfaceClient* m_owner;
    };

    void sendClientRequest(const char* name) noexcept;
    [[nodiscard]] CErrorRecord* failAt(CErrorRecord* err, int line) noexcept;
    [[nodiscard]] CErrorRecord* fire(const char* event) noexcept;

    uint32_t m_vizListenCounter = 0;
    CTreeMap<int32_t, CVizListenEntry> m_vizListens;
    CAudioInterfaceVizProcessor* m_vizProcessor = nullptr;
    CGroupNamesParamListener m_groupNamesListener;
    CAudioParamInfo* m_groupNamesInfo = nullptr;
    CAudioParamStorage m_groupNames;
};

} // namespace zek
