// One plain HTTP/1.0 exchange (GET, or POST of form-encoded data) over TCP on a thread of its own, directly
// or through a proxy. Progress and the outcome are reported through onStatus, on the request's thread;
// CHTTPRequestString hands them to an object of the tree as queued "update-progress" handler calls, so that
// the object receives them on its own thread.
//
// Status codes: -101 connecting failed, -102 the request could not be sent (or was malformed), -103
// receiving failed (an error, a time-out, a connection that closed early or carried more than it
// announced, a malformed response), -104 the server answered with a status other than 2xx, 0 progress (more
// than 1024 body bytes so far, more to come), 1 the response is complete.
//
// Every wait is bounded: connecting, each send and each receive give up after the time-out, and the whole
// exchange after its deadline, however slowly a server keeps sending. Unless set, the deadline follows the
// time-out: four of them (lookup, connect, send, answer), at most kDefaultDeadlineMs. A body larger than the
// body limit ends the exchange with -103. A peer that closes never raises SIGPIPE. Destroying a request
// breaks off its transfer at once; only a host-name lookup still running is waited for, and no longer than
// the time-out.
#pragma once

#include "CErrorRecord.h"
#include "CObject.h"
#include "CString.h"
#include "CThread.h"
#include "CTreeMap.h"
#include "CWriteSeqBuffer.h"

#include <cstdint>

namespace zek
{

class CHTTPRequest : public CThread
{
public:
    enum Status : int32_t
    {
        kConnectFailed = -101,
        kSendFailed = -102,
        kReceiveFailed = -103,
        kServerError = -104,
        kProgress = 0,
        kComplete = 1,
    };

    static constexpr int32_t kReceiveBytes = 16384;
    static constexpr int32_t kProgressBytes = 1024;
    static constexpr int kMaxReceiveFailures = 6;
    static constexpr int32_t kDefaultTimeoutMs = 15000;
    // A header block that does not end within this many bytes is refused.
    static constexpr int32_t kMaxHeaderBytes = 65536;
    // The longest deadline that follows the time-out (the default time-out's four).
    static constexpr int32_t kDefaultDeadlineMs = 60000;
    static constexpr int32_t kDeadlineTimeouts = 4;
    static constexpr int32_t kDefaultMaxBodyBytes = 16 * 1024 * 1024;

    using HeaderMap = CTreeMap<CString, CString>;

    CHTTPRequest(const CString& threadName, CObject* owner) noexcept;
    // Breaks off a running transfer and joins the thread. A derived class must call stop() in its own
    // destructor: the thread calls onStatus, which is the derived class's.
    ~CHTTPRequest() override;

    // --- filled in by the user before start
    CString host; // the server's host name
    CString path; // without its leading '/'
    int32_t port = 80;
    CString formData;       // empty: GET; otherwise POSTed as the body
    CString proxyHost;      // empty: direct
    int32_t proxyPort = -1; // -1: the port
    void setTimeoutMs(int32_t ms) noexcept { m_timeoutMs = ms > 0 ? ms : kDefaultTimeoutMs; }
    // The longest the whole exchange may take, from the start of the run to the end of the body; 0 or less:
    // it follows the time-out again.
    void setDeadlineMs(int32_t ms) noexcept { m_deadlineMs = ms > 0 ? ms : 0; }
    // The deadline a run uses: the one set, or kDeadlineTimeouts time-outs, at most kDefaultDeadlineMs.
    int32_t deadlineMs() const noexcept;
    // The most body bytes accepted; an announced or received body beyond it ends the exchange.
    void setMaxBodyBytes(int32_t bytes) noexcept
    {
        m_maxBodyBytes = bytes >= 0 ? bytes : kDefaultMaxBodyBytes;
    }

    // Runs the exchange on the request's thread.
    [[nodiscard]] CErrorRecord* start() noexcept;
    // Breaks off the transfer without a further status report and joins the thread; bounded by the
    // time-out. Called by destructors; the request may be started again afterwards.
    void stop() noexcept;

    // --- the exchange (on the request's thread)
    [[nodiscard]] CErrorRecord* run() noexcept override;
    [[nodiscard]] virtual CErrorRecord* onStatus(int32_t code) noexcept = 0;

    [[nodiscard]] CErrorRecord* connect() noexcept;
    // All count bytes, or an error.
    [[nodiscard]] CErrorRecord* send(const void* bytes, int32_t count) noexcept;
    [[nodiscard]] CErrorRecord* sendText(const CString& text) noexcept;
    // One receive of at most capacity bytes; count 0 means the server closed the connection.
    [[nodiscard]] CErrorRecord* receive(void* buffer, int32_t capacity, int32_t& count) noexcept;
    // May be called from another thread: the running transfer's next receive fails with "No connection.".
    void disconnect() noexcept;
    // Splits the bytes into header block and body; returns the number of body bytes among them, or -1
    // when the response is malformed or the buffer has no memory left.
    int32_t processData(const uint8_t* bytes, int32_t count) noexcept;
    // The request's text, byte for byte.
    CString buildRequest() const noexcept;

    // --- results
    // -1 until a Content-Length header was read.
    int32_t contentLength() const noexcept { return m_contentLength; }
    const HeaderMap& headers() const noexcept { return m_headers; }
    CWriteSeqBuffer& response() noexcept { return m_response; }
    CObject* owner() const noexcept { return m_owner; }

private:
    enum class Wait
    {
        kReady,
        kTimeout,
        kWoken,
        kFailed,
    };

    [[nodiscard]] CErrorRecord* lookUp(const CString& name, uint32_t& address) noexcept;
    Wait waitFor(short events, int64_t deadlineMs) noexcept;
    void closeSocket() noexcept;
    void parseHeaderBlock(const uint8_t* bytes, int32_t count) noexcept;
    bool bytesAreSafe(const CString& text) const noexcept;
    // The exchange after connecting: the status to report, 0 when the run was broken off by stop().
    int32_t exchange() noexcept;
    bool isStopping() const noexcept { return __atomic_load_n(&m_stopping, __ATOMIC_ACQUIRE); }

    int32_t m_contentLength = -1;
    HeaderMap m_headers;
    CObject* m_owner;
    CWriteSeqBuffer m_response;
    int m_socket = -1;
    int32_t m_matchState = 0;

    int32_t m_timeoutMs = kDefaultTimeoutMs;
    int32_t m_deadlineMs = 0; // 0: follows the time-out
    int32_t m_maxBodyBytes = kDefaultMaxBodyBytes;
    // When the running exchange must have ended (monotonic milliseconds); no bound outside a run.
    int64_t m_endMs = INT64_MAX;
    int32_t m_httpStatus = 0;
    bool m_statusLineValid = false;
    bool m_overflow = false; // a Content-Length that cannot be trusted
    bool m_timedOut = false; // the last receive ran out of time
    int m_wake = -1;         // eventfd: stop() and disconnect() wake a waiting transfer through it
    bool m_stopping = false;
    bool m_disconnectRequested = false;
};

// Reports to an object of the tree: each status is queued as a call of the owner's handler "update-progress"
// with "content-length", "data-capacity" and "error-code", and with "data" (the body as text) when the
// response is complete.
class CHTTPRequestString : public CHTTPRequest
{
public:
    static constexpr const char* kHandler = "update-progress";

    CHTTPRequestString(const CString& threadName, CObject* owner) noexcept : CHTTPRequest(threadName, owner)
    {
    }
    ~CHTTPRequestString() override { stop(); }

    [[nodiscard]] CErrorRecord* onStatus(int32_t code) noexcept override;
};

} // namespace zek
