// The audio side's interface object of a plug-in instance ("audio:interface-base"): the parameter interface
// base plus the audio-specific requests and notifications (CAudioInterfaceMessages.h). User interfaces
// register visualisation listenings and fetch visualisation data from the instance's collector
// ("viz-collector", required), and ask for channel counts and the sample rate, which the host wrapper answers
// through its data provider (1, 1, 0 channels and 44100 Hz while there is none).
//
// The sample-rate notifications carry one serial for every recipient and cause, counted under the request
// mutex, so that a client can drop a reply older than one it already took.
//
// Threads: requests run on the thread that hands them to the base connector, under the connector's mutex and
// the request mutex; the listening handlers also hold the undo lock while they change the listening map.
// The sends may be made from any thread, the audio thread included (they take the connector's spin lock and
// pool blocks only), except sendSampleRate, which takes the request mutex.
#pragma once

#include "CParamInterfaceBase.h"
#include "CString.h"
#include "CTreeMap.h"
#include "CUpdateNotifier.h"

#include <cstdint>

namespace zek
{

class CAudioInterfaceDataProvider;
class CAudioVizCollectorObject;
class CParamInterfaceMessageWriter;
struct CVizSource;

class CAudioInterfaceBase : public CParamInterfaceBase
{
public:
    static constexpr double kDefaultSampleRate = 44100.0;

    static CObject* create() noexcept { return new CAudioInterfaceBase(); }
    // The parameter interface's handlers plus the nine audio requests.
    static void initClassInfo(CClassInfo* info) noexcept;

    CAudioInterfaceBase() noexcept;
    ~CAudioInterfaceBase() override;

    // The base's initialisation, then the collector by "viz-collector" and the listening to its slot names.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Stops hearing the slot names and takes back every visualisation listening from the collector (the
    // records stay), then the base's own.
    void dropLinks() noexcept override;

    // Set once by the wrapper after the host's initialisation (not owned).
    void setDataProvider(CAudioInterfaceDataProvider* provider) noexcept { m_provider = provider; }
    CAudioVizCollectorObject* vizCollector() const noexcept { return m_collector; }
    // The collector's data sequence and chunk time (false before the collector is there): a client whose
    // last "request-viz-data" saw this sequence would get nothing new but the time.
    bool dataMark(CParamInterfaceDataMark& mark) noexcept override;

    // --- sends (client -1: every client)
    void sendClearClient() noexcept;
    void sendStartViz(int32_t client) noexcept;
    void sendStopViz(int32_t client) noexcept;
    void sendInternalChannelCount(int32_t client) noexcept;
    void sendGroupCount(int32_t client) noexcept;
    void sendIoChannelCounts(int32_t client) noexcept;
    // The audio thread's form (a layout change it applies): false when the message could not go now.
    bool trySendIoChannelCounts(int32_t client) noexcept;
    // The processing state's messages to every client ("start-viz", "stop-viz", "clear-client"): sent as
    // sendStartViz and the others with mayWait, only tried without it (false when it could not go now).
    enum ProcessingMessage
    {
        kStartVizMessage,
        kStopVizMessage,
        kClearClientMessage
    };
    bool sendProcessingMessage(ProcessingMessage message, bool mayWait) noexcept;
    void sendSampleRate(int32_t client) noexcept;
    void sendExportSlotNames(int32_t client) noexcept;

    // --- request handlers (arguments from reader())
    [[nodiscard]] virtual CErrorRecord* onListenViz() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUnlistenViz() noexcept;
    [[nodiscard]] virtual CErrorRecord* onRequestVizData() noexcept;
    [[nodiscard]] virtual CErrorRecord* onRequestExportSlotNames() noexcept;
    [[nodiscard]] virtual CErrorRecord* onRequestInternalChannelCount() noexcept;
    [[nodiscard]] virtual CErrorRecord* onRequestGroupCount() noexcept;
    [[nodiscard]] virtual CErrorRecord* onRequestIoChannelCounts() noexcept;
    [[nodiscard]] virtual CErrorRecord* onRequestSampleRate() noexcept;
    [[nodiscard]] virtual CErrorRecord* onImportChannelLabels() noexcept;

    // For tests: visualisation listenings held.
    int32_t vizListenCount() noexcept;

protected:
    void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept override;
    void endParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept override;

private:
    void writeIoChannelCounts(CParamInterfaceMessageWriter& w) noexcept;

    struct CVizListenRecord
    {
        int32_t exportSlot = -1;      // -1: one of the instance's own sources
        CString vizName;              // export-slot listenings only
        CVizSource* source = nullptr; // own-source listenings only
        bool counted = false;         // the collector counts it (until the links drop)
    };
    // Answers a change of the export slot names with "export-slot-names" to every client.
    class CExportSlotNameListener final : public CUpdateListener
    {
    public:
        ~CExportSlotNameListener() override { setNotifier(nullptr, 0); }
        void onUpdate(CUpdateData* data) noexcept override;
        CAudioInterfaceBase* owner = nullptr;
    };

    void sendCount(const char* name, int32_t value, int32_t client) noexcept;
    [[nodiscard]] CErrorRecord* readClient(int32_t& client, int line) noexcept;
    void unlisten(CVizListenRecord& record) noexcept;
    [[nodiscard]] CErrorRecord* failAt(CErrorRecord* err, int line) noexcept;

    CAudioInterfaceDataProvider* m_provider = nullptr;
    CAudioVizCollectorObject* m_collector = nullptr;
    CExportSlotNameListener m_slotNameListener;
    CTreeMap<int32_t, CVizListenRecord> m_vizListens;
};

} // namespace zek
