/*
 * Records which messages a wrapper's interface connector carries, and starts and stops the
 * application the tests run in. Both send overrides name the packet's kind from its leading bytes
 * and let the base class deliver it; a per-kind counter and a fixed-size log keep the result.
 * Startup brings the application up first and then registers the creators, which happens once per
 * process even if the application is stopped and started again.
 */
#include "WrapperTestSupport.h"

#include "Application.h"
#include "AudioEngineCreators.h"
#include "AudioModuleDefs.h"
#include "AudioParamsModule.h"
#include "CClassInfo.h"
#include "ExchangeCreators.h"

#include <cstring>

namespace zek::test
{

namespace
{

void logAndFree(CErrorRecord* err)
{
    if (err)
    {
        CErrorRecord::print(err);
        freeError(err);
    }
}

// The message name at the start of a packet (u32 length, then the UTF-8 bytes) against a name.
bool named(const CParamInterfacePacket& packet, const char* name)
{
    const size_t n = std::strlen(name);
    // The size check comes first so that neither the length bytes nor the name is read past the
    // end. "stop-viz" has 8 letters and needs 12 bytes.
    if (packet.capacity() < int32_t(4 + n))
        return false;
    const uint8_t* b = packet.data();
    const uint32_t length =
        uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return length == n && std::memcmp(b + 4, name, n) == 0;
}

} // namespace

void CTestMessageConnector::sendToClient(int32_t client, CParamInterfacePacket& packet) noexcept
{
    // The kind is taken before the base call, which gets the packet by non-const reference and may
    // change it.
    note(kindOf(packet));
    CParamInterfaceBaseConnectorUni::sendToClient(client, packet);
}

bool CTestMessageConnector::trySendToClient(int32_t client, CParamInterfacePacket& packet) noexcept
{
    const Message m = kindOf(packet);
    if (!CParamInterfaceBaseConnectorUni::trySendToClient(client, packet))
        return false;
    note(m);
    return true;
}

CTestMessageConnector::Message CTestMessageConnector::kindOf(CParamInterfacePacket& packet) noexcept
{
    Message m = kOther;
    if (named(packet, "update-io-channel-counts"))
        m = kIoChannelCounts;
    else if (named(packet, "update-sample-rate"))
    {
        m = kSampleRate;
        double rate = 0.0;
        // The rate follows the 4 length bytes, the 18 of the name and 4 more, so it starts at 26
        // and the packet needs 34 bytes. That offset is not aligned for a double, hence the
        // memcpy.
        const size_t at = 4 + std::strlen("update-sample-rate") + 4;
        if (packet.capacity() >= int32_t(at + sizeof rate))
        {
            std::memcpy(&rate, packet.data() + at, sizeof rate);
            lastRate.store(rate);
        }
    }
    else if (named(packet, "start-viz"))
        m = kStartViz;
    else if (named(packet, "stop-viz"))
        m = kStopViz;
    else if (named(packet, "clear-client"))
        m = kClearClient;
    return m;
}

void CTestMessageConnector::note(Message m) noexcept
{
    counts[m].fetch_add(1);
    // Each caller gets its own slot from the atomic add. Past 256 messages the counters keep
    // rising but nothing more is logged.
    const int32_t at = logCount.fetch_add(1);
    if (at < kLogSize)
        log[at] = m;
}

void CTestMessageConnector::clearLog() noexcept
{
    for (auto& c : counts)
        c.store(0);
    logCount.store(0);
}

void startWrapperTestFramework()
{
    static bool registered = false;
    if (!theApplication())
    {
        CResourceReader::setFileFallback(true);
        // Noted before the start, so that only a tree the application itself made is released
        // below.
        const bool hadShared = CObject::sharedObject() != nullptr;
        logAndFree(startApplication());
        // The application's own shared tree (no data set embedded here) gives way to each test's.
        CObject* shared = hadShared ? nullptr : CObject::sharedObject();
        if (shared)
        {
            // The global pointer is cleared first, so it does not outlive the reference.
            CObject::setSharedObject(nullptr);
            shared->release();
        }
    }
    if (registered)
        return;
    registered = true;
    static const CCreatorEntry rows[] = {
        {"test:probe", &CProbeDef::create, &CObject::initClassInfo},
        {"test:message-connector", &CTestMessageConnector::create, &CObject::initClassInfo},
        {nullptr, nullptr, nullptr},
    };
    logAndFree(registerAudioParamsCreators());
    for (const CCreatorEntry* table : {kAudioEngineCreatorTable, kAudioModuleCreatorTable, &rows[0]})
        logAndFree(creators::registerTable(table));
    logAndFree(registerExchangeCreators());
}

void stopWrapperTestApplication()
{
    finalizeApplicationAtExit();
}

} // namespace zek::test
