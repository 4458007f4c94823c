// The HTTP client against small scripted servers of our own on 127.0.0.1 (loopback only; every wait of
// the servers and of the tests is bounded).
#include "CAttrMap.h"
#include "CClassInfo.h"
#include "CHTTPRequest.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CObjectEventBridge.h"
#include "EventWait.h"
#include "ObjectTreeBuilder.h"
#include "Sanitizers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zek;
using Clock = std::chrono::steady_clock;

namespace
{

struct Step
{
    enum Kind
    {
        kSend,
        kPause,
        kClose,
        kReset, // close with an RST
        kStall, // say nothing until the test ends
    } kind;
    std::string bytes;
    int ms = 0;
};

Step sendBytes(std::string bytes)
{
    return {Step::kSend, std::move(bytes), 0};
}
Step pause(int ms)
{
    return {Step::kPause, "", ms};
}
const Step kClose{Step::kClose, "", 0};
const Step kReset{Step::kReset, "", 0};
const Step kStall{Step::kStall, "", 0};

// One connection: reads the request (its header block and the body its Content-Length announces), then
// plays the script.
class TestServer
{
public:
    explicit TestServer(std::vector<Step> script, bool readRequest = true)
        : m_script(std::move(script)), m_readRequest(readRequest)
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        listen(m_listen, 1);
        socklen_t size = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~TestServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    int port() const { return m_port; }
    std::string request()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_request;
    }

private:
    bool waitReadable(int fd, int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!m_stop && Clock::now() < end)
        {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0)
                return true;
        }
        return false;
    }

    void serve()
    {
        if (!waitReadable(m_listen, test::kEventWaitMs))
            return;
        int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (m_readRequest)
            readRequest(fd);
        for (const Step& step : m_script)
        {
            switch (step.kind)
            {
                case Step::kSend:
                    send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
                    break;
                case Step::kPause:
                    for (int i = 0; i < step.ms / 10 && !m_stop; ++i)
                        usleep(10 * 1000);
                    break;
                case Step::kClose:
                    close(fd);
                    fd = -1;
                    break;
                case Step::kReset:
                {
                    linger l{1, 0};
                    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    close(fd);
                    fd = -1;
                    break;
                }
                case Step::kStall:
                    while (!m_stop)
                        usleep(10 * 1000);
                    break;
            }
            if (fd < 0)
                break;
        }
        if (fd >= 0)
            close(fd);
    }

    void readRequest(int fd)
    {
        std::string got;
        size_t need = std::string::npos;
        while (got.size() < need && waitReadable(fd, test::kEventWaitMs))
        {
            char chunk[4096];
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            got.append(chunk, size_t(n));
            size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos && need == std::string::npos)
            {
                size_t length = 0;
                size_t at = got.find("Content-Length: ");
                if (at != std::string::npos && at < end)
                    length = std::stoul(got.substr(at + 16));
                need = end + 4 + length;
            }
        }
        std::lock_guard<std::mutex> g(m_lock);
        m_request = got;
    }

    std::vector<Step> m_script;
    bool m_readRequest;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::string m_request;
};

// A time-out that no answer a server gives runs into, however loaded the machine: a case that ends by an
// answer takes it, and one that would wait for the time-out instead fails by its statuses.
constexpr int kAnswerTimeoutMs = test::kEventWaitMs / 2;

// Records every status with the body at completion.
class CRecordingRequest : public CHTTPRequest
{
public:
    explicit CRecordingRequest(int port, int timeoutMs = kAnswerTimeoutMs)
        : CHTTPRequest("http-test", nullptr)
    {
        host = "127.0.0.1";
        this->port = port;
        setTimeoutMs(timeoutMs);
    }
    ~CRecordingRequest() override { stop(); }

    CErrorRecord* onStatus(int32_t code) noexcept override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_statuses.push_back(code);
        if (code == kComplete)
        {
            m_body.resize(size_t(response().getSize()));
            response().copyTo(m_body.data());
        }
        if (code != kProgress)
            m_cv.notify_all();
        return nullptr;
    }

    // Waits for a final status (bounded far beyond any load); the statuses so far.
    std::vector<int> finish(int ms = 2 * test::kEventWaitMs)
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait_for(g, std::chrono::milliseconds(ms),
                      [&] { return !m_statuses.empty() && m_statuses.back() != kProgress; });
        return m_statuses;
    }
    std::string body()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_body;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<int> m_statuses;
    std::string m_body;
};

const char* const kRequestTail = "User-Agent: ZekoranWebDataExchanger/1.0\r\nAccept: */*\r\n";

// A port on which nothing listens.
int closedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

} // namespace

TEST(HTTPRequest, ExactRequestBytes)
{
    {
        TestServer server({sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"), kClose});
        CRecordingRequest r(server.port());
        r.path = "a/b";
        ASSERT_EQ(r.start(), nullptr);
        EXPECT_EQ(r.finish(), (std::vector<int>{1}));
        EXPECT_EQ(r.body(), "ok");
        EXPECT_EQ(server.request(), std::string("GET /a/b HTTP/1.0\r\n") + kRequestTail +
                                        "Host: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
    {
        TestServer server({sendBytes("HTTP/1.0 200 OK\r\n\r\ndone"), kClose});
        CRecordingRequest r(server.port());
        r.path = "form";
        r.formData = "x=1&y=2";
        ASSERT_EQ(r.start(), nullptr);
        EXPECT_EQ(r.finish(), (std::vector<int>{1}));
        EXPECT_EQ(server.request(),
                  std::string("POST /form HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: 7\r\n") +
                      kRequestTail + "Host: 127.0.0.1\r\nConnection: close\r\n\r\nx=1&y=2");
    }
    {
        // Through a proxy: the absolute form, the Host of the server, the connection to the proxy.
        TestServer proxy({sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), kClose});
        CRecordingRequest r(closedPort());
        r.host = "example.invalid";
        r.path = "p?q=1";
        r.proxyHost = "127.0.0.1";
        r.proxyPort = proxy.port();
        ASSERT_EQ(r.start(), nullptr);
        EXPECT_EQ(r.finish(), (std::vector<int>{1}));
        EXPECT_EQ(proxy.request(), std::string("GET http://example.invalid/p?q=1 HTTP/1.0\r\n") +
                                       kRequestTail + "Host: example.invalid\r\nConnection: close\r\n\r\n");
    }
}

TEST(HTTPRequest, NonAsciiFormDataAnnouncesItsByteCount)
{
    TestServer server({sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), kClose});
    CRecordingRequest r(server.port());
    r.formData.assignUTF8("n=\xC3\xA9");
    ASSERT_EQ(r.start(), nullptr);
    EXPECT_EQ(r.finish(), (std::vector<int>{1}));
    std::string request = server.request();
    EXPECT_NE(request.find("Content-Length: 4\r\n"), std::string::npos);
    EXPECT_EQ(request.substr(request.size() - 4), "n=\xC3\xA9");
}

TEST(HTTPRequest, ResponsesThatComplete)
{
    struct Case
    {
        const char* name;
        std::vector<Step> script;
        std::vector<int> statuses;
        std::string body;
        int32_t contentLength;
    };
    const std::string body3000(3000, 'z');
    const Case cases[] = {
        {"terminator split across receives",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r"), pause(100), sendBytes("\nhello"), kStall},
         {1},
         "hello",
         5},
        {"body bytes in the terminator's receive count",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n"), pause(100), sendBytes("\r\nhel"), pause(100),
          sendBytes("lo"), kStall},
         {1},
         "hello",
         5},
        {"1000 bytes per receive: progress after the second only",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n"), pause(200),
          sendBytes(body3000.substr(0, 1000)), pause(200), sendBytes(body3000.substr(1000, 1000)), pause(200),
          sendBytes(body3000.substr(2000)), kStall},
         {0, 1},
         body3000,
         3000},
        {"Content-Length 0 completes without waiting for the close",
         {sendBytes("HTTP/1.0 204 No Content\r\nContent-Length: 0\r\n\r\n"), kStall},
         {1},
         "",
         0},
        {"no length: complete when the server closes",
         {sendBytes("HTTP/1.1 200 OK\r\nServer: t\r\n\r\nbody "), pause(50), sendBytes("end"), kClose},
         {1},
         "body end",
         -1},
        {"a header name in another case",
         {sendBytes("HTTP/1.0 200 OK\r\ncontent-length: 1\r\n\r\nx"), kStall},
         {1},
         "x",
         1},
        {"two lengths that agree",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok"), kStall},
         {1},
         "ok",
         2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        TestServer server(c.script);
        // The server stalls after its answer: a request that waited for more would end by the time-out, in
        // an error.
        CRecordingRequest r(server.port());
        ASSERT_EQ(r.start(), nullptr);
        EXPECT_EQ(r.finish(), c.statuses) << c.name;
        EXPECT_EQ(r.body(), c.body) << c.name;
        EXPECT_EQ(r.contentLength(), c.contentLength) << c.name;
        r.stop();
    }
}

// A server that stalls costs one time-out; more of them (six, or the deadline of four) pass this bound, which
// leaves a margin of seconds for a loaded machine.
constexpr int kStallTimeoutMs = 2000;
constexpr int kStallBoundMs = 7000;

TEST(HTTPRequest, ResponsesThatFail)
{
    struct Case
    {
        const char* name;
        std::vector<Step> script;
        int status;
    };
    const Case cases[] = {
        {"not found",
         {sendBytes("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"), kClose},
         -104},
        {"server error without a length", {sendBytes("HTTP/1.0 500 Oops\r\n\r\nerror page"), kClose}, -104},
        {"no status line", {sendBytes("Content-Length: 2\r\n\r\nok"), kClose}, -103},
        {"closed before the announced body",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"), kClose},
         -103},
        {"more than announced",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"), kClose},
         -103},
        {"a length that is no number",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\n"), kClose},
         -103},
        {"closed before the header block ended", {sendBytes("HTTP/1.0 200 OK\r\nContent"), kClose}, -103},
        {"reset in the middle",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nab"), pause(50), kReset},
         -103},
        {"reset at once", {kReset}, -103},
        {"reset without a length", {sendBytes("HTTP/1.0 200 OK\r\n\r\nab"), pause(50), kReset}, -103},
        {"stalled before answering", {kStall}, -103},
        {"stalled in the body", {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nab"), kStall}, -103},
        // Lengths that cannot be trusted: wrapped, prefixed, signed, or two that differ.
        {"a length past 32 bits",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 4294967301\r\n\r\nabcde"), kClose},
         -103},
        {"a length past 64 bits",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551621\r\n\r\nabcde"), kClose},
         -103},
        {"a hexadecimal length",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 0x5\r\n\r\nabcde"), kClose},
         -103},
        {"a '#' length", {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: #5\r\n\r\nabcde"), kClose}, -103},
        {"a signed length", {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: +5\r\n\r\nabcde"), kClose}, -103},
        {"an empty length", {sendBytes("HTTP/1.0 200 OK\r\nContent-Length:\r\n\r\n"), kClose}, -103},
        {"two lengths that differ",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 9\r\nContent-Length: 3\r\n\r\nabc"), kClose},
         -103},
        {"a length beyond the default body limit",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 16777217\r\n\r\nabc"), kStall},
         -103},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        TestServer server(c.script);
        // Only the stalls run into the time-out: the others keep one no answer reaches.
        const bool stall = c.script.back().kind == Step::kStall;
        CRecordingRequest r(server.port(), stall ? kStallTimeoutMs : kAnswerTimeoutMs);
        const auto start = Clock::now();
        ASSERT_EQ(r.start(), nullptr);
        EXPECT_EQ(r.finish(), std::vector<int>{c.status}) << c.name;
        // A stall costs one time-out, not six (nor the deadline of four).
        if (stall)
        {
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kStallBoundMs)) << c.name;
        }
        EXPECT_EQ(r.body(), "") << c.name;
        r.stop();
    }
}

TEST(HTTPRequest, TheDeadlineAndTheBodyLimitEndAnExchange)
{
    // One byte every 400 ms never runs into the time-out of a receive: only the deadline ends it, before
    // the 16 s the body takes (which would complete it).
    std::vector<Step> trickle{sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 40\r\n\r\n")};
    for (int i = 0; i < 40; ++i)
    {
        trickle.push_back(pause(400));
        trickle.push_back(sendBytes("x"));
    }
    {
        TestServer server(trickle);
        CRecordingRequest r(server.port());
        r.setDeadlineMs(1500);
        const auto start = Clock::now();
        ASSERT_EQ(r.start(), nullptr);
        EXPECT_EQ(r.finish(), std::vector<int>{-103});
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(8000));
        r.stop();
    }
    struct Case
    {
        const char* name;
        std::vector<Step> script;
        int32_t limit;
        int status;
    };
    const Case cases[] = {
        {"announced beyond the limit",
         {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n"), kStall},
         10,
         -103},
        {"sent beyond the limit without a length",
         {sendBytes("HTTP/1.0 200 OK\r\n\r\n0123456789"), pause(50), sendBytes("a"), kStall},
         10,
         -103},
        {"exactly the limit", {sendBytes("HTTP/1.0 200 OK\r\n\r\n0123456789"), kClose}, 10, 1},
        {"no body allowed", {sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), kStall}, 0, 1},
    };
    for (const Case& c : cases)
    {
        // Never the time-out: the server stalls or closes, and a request that waited would end in an error.
        TestServer server(c.script);
        CRecordingRequest r(server.port());
        r.setMaxBodyBytes(c.limit);
        ASSERT_EQ(r.start(), nullptr);
        EXPECT_EQ(r.finish(), std::vector<int>{c.status}) << c.name;
        r.stop();
    }
}

// A request's time-out bounds the whole exchange too: unless a deadline is set, the run ends after four
// time-outs (lookup, connect, send, answer), however steadily a slow server keeps trickling.
TEST(HTTPRequest, TheDeadlineFollowsTheTimeOutUnlessSet)
{
    {
        CRecordingRequest r(80, 2000);
        EXPECT_EQ(r.deadlineMs(), 8000);
        r.setTimeoutMs(0);
        EXPECT_EQ(r.deadlineMs(), CHTTPRequest::kDefaultDeadlineMs);
        r.setTimeoutMs(1000);
        EXPECT_EQ(r.deadlineMs(), 4000);
        r.setTimeoutMs(INT32_MAX);
        EXPECT_EQ(r.deadlineMs(), CHTTPRequest::kDefaultDeadlineMs);
        r.setDeadlineMs(1500);
        EXPECT_EQ(r.deadlineMs(), 1500);
        r.setDeadlineMs(0);
        EXPECT_EQ(r.deadlineMs(), CHTTPRequest::kDefaultDeadlineMs);
    }
    // One byte every 100 ms never runs into the 3 s time-out of a receive (a pause thirty times as long as
    // it should be would); the body would take 20 s, the deadline of four time-outs ends it at 12 s.
    std::vector<Step> trickle{sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 200\r\n\r\n")};
    for (int i = 0; i < 200; ++i)
    {
        trickle.push_back(pause(100));
        trickle.push_back(sendBytes("x"));
    }
    TestServer server(trickle);
    CRecordingRequest r(server.port(), 3000);
    const auto start = Clock::now();
    ASSERT_EQ(r.start(), nullptr);
    EXPECT_EQ(r.finish(), std::vector<int>{-103});
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(12000));
    EXPECT_LT(took, std::chrono::milliseconds(15000)); // five time-outs
    r.stop();
}

TEST(HTTPRequest, ConnectAndSendFailures)
{
    {
        CRecordingRequest r(closedPort());
        ASSERT_EQ(r.start(), nullptr);
        EXPECT_EQ(r.finish(), (std::vector<int>{-101}));
    }
#if !ZEK_TSAN_BUILD
    // The C library runs an asynchronous name lookup on a thread that ThreadSanitizer does not see
    // created, and crashes there: the lookup is left to the other builds.
    {
        CRecordingRequest r(80);
        r.host = "no-such-host.invalid";
        ASSERT_EQ(r.start(), nullptr);
        EXPECT_EQ(r.finish(), (std::vector<int>{-101}));
    }
#endif
    // Blanks and control characters would split the request: refused before connecting.
    for (const char* path : {"a b", "a\r\nX-Injected: 1", "tab\there"})
    {
        SCOPED_TRACE(testing::Message() << "path " << path);
        TestServer server({kClose});
        CRecordingRequest r(server.port());
        r.path = path;
        ASSERT_EQ(r.start(), nullptr);
        EXPECT_EQ(r.finish(), (std::vector<int>{-102})) << path;
        r.stop();
    }
    {
        // A peer that resets while a large body is being sent: an error, never SIGPIPE.
        TestServer server({pause(200), kReset}, false);
        CRecordingRequest r(server.port());
        r.formData = CString(std::string(8 << 20, 'a').c_str());
        ASSERT_EQ(r.start(), nullptr);
        std::vector<int> statuses = r.finish();
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses[0], -102);
    }
}

// The transfer is broken off while it waits for the answer: once the server read the whole request (its
// accept alone comes before the request's thread saw its connect complete, and a disconnect then ends the
// connecting, -101).
TEST(HTTPRequest, DisconnectAndDestructionBreakOffATransfer)
{
    {
        TestServer server({kStall});
        CRecordingRequest r(server.port());
        ASSERT_EQ(r.start(), nullptr);
        ASSERT_TRUE(test::waitFor([&] { return !server.request().empty(); }));
        const auto start = Clock::now();
        r.disconnect();
        EXPECT_EQ(r.finish(), (std::vector<int>{-103}));
        // Far under the time-out it would have waited for otherwise.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kAnswerTimeoutMs / 2));
    }
    {
        TestServer server({kStall});
        auto* r = new CRecordingRequest(server.port());
        ASSERT_EQ(r->start(), nullptr);
        ASSERT_TRUE(test::waitFor([&] { return !server.request().empty(); }));
        const auto start = Clock::now();
        delete r; // no report, no wait for the time-out
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kAnswerTimeoutMs / 2));
    }
}

// --- reporting to an object through its event bridge

namespace
{

class CProgressReceiver : public CObject
{
public:
    static CObject* create() noexcept { return new CProgressReceiver(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEventWithArgs("update-progress",
                               &eventArgsThunk<CProgressReceiver, &CProgressReceiver::onUpdateProgress>);
    }
    virtual CErrorRecord* onUpdateProgress(CEventArgs* args) noexcept
    {
        std::string line;
        for (const char* name : {"error-code", "content-length", "data-capacity", "data"})
        {
            CAttrValue* v = args->findChars(name);
            const CString* text = v ? v->readString() : nullptr;
            line += std::string(name) + "=" + (text ? text->toNarrow().narrowText() : "-") + " ";
        }
        seen.push_back(line);
        threads.push_back(currentThreadId());
        return nullptr;
    }
    std::vector<std::string> seen;
    std::vector<uint64_t> threads;
};

class CManualLoop : public CMainThreadPoster
{
public:
    void post(uint64_t id) noexcept override
    {
        std::lock_guard<std::mutex> g(lock);
        ids.push_back(id);
    }
    int drain()
    {
        std::vector<uint64_t> now;
        {
            std::lock_guard<std::mutex> g(lock);
            now.swap(ids);
        }
        for (uint64_t id : now)
            runMainThreadPost(id);
        return int(now.size());
    }
    std::mutex lock;
    std::vector<uint64_t> ids;
};

CObject* makeBridgeHandler() noexcept
{
    return new CObjectEventBridgeHandler();
}

const CCreatorEntry kCreators[] = {
    {"test:progress-receiver", &CProgressReceiver::create, &CProgressReceiver::initClassInfo},
    {"test:http-bridge-handler", &makeBridgeHandler, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

CObject* addChild(CObject* parent, const char* name, const char* tag)
{
    CObject* child = nullptr;
    freeError(test::buildChild(parent, tag, name, {}, child));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

} // namespace

TEST(HTTPRequestString, ReportsReachTheOwnerOnItsThread)
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       creators::initDefaultClassInfo();
                       freeError(creators::registerTable(creators::kObjectCreatorTable));
                       freeError(creators::registerTable(kCreators));
                   });
    CObject* shared = CObject::create();
    shared->initRoot(nullptr);
    CObject::setSharedObject(shared);
    CObject* root = CObject::create();
    root->initRoot(new CObjectEnv());
    CManualLoop loop;
    setMainThreadPoster(&loop);
    auto* ui = static_cast<CObjectEventBridgeHandler*>(addChild(root, "ui", "test:http-bridge-handler"));
    auto* bridge = new CMainThreadEventBridge(ui);
    ui->attachEventBridge(bridge, currentThreadId());
    auto* receiver = static_cast<CProgressReceiver*>(addChild(ui, "receiver", "test:progress-receiver"));
    ASSERT_NE(receiver, nullptr);

    const std::string body = std::string(2000, 'b') + "\xC3\xA9";
    {
        TestServer server({sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 2002\r\n\r\n"), pause(100),
                           sendBytes(body.substr(0, 1500)), pause(100), sendBytes(body.substr(1500)),
                           kStall});
        CHTTPRequestString request("http-string-test", receiver);
        request.host = "127.0.0.1";
        request.port = server.port();
        request.setTimeoutMs(kAnswerTimeoutMs);
        ASSERT_EQ(request.start(), nullptr);
        // Nothing is delivered before the owner's thread drains its loop.
        test::waitFor(
            [&]
            {
                loop.drain();
                return receiver->seen.size() >= 2;
            });
    }
    ASSERT_EQ(receiver->seen.size(), 2u);
    EXPECT_EQ(receiver->seen[0], "error-code=0 content-length=2002 data-capacity=1500 data=- ");
    EXPECT_EQ(receiver->seen[1],
              "error-code=1 content-length=2002 data-capacity=2002 data=" + std::string(2000, 'b') + "\xE9 ");
    EXPECT_EQ(receiver->threads[0], currentThreadId());

    root->release();
    delete bridge;
    setMainThreadPoster(nullptr);
    CObject::setSharedObject(nullptr);
    shared->release();
}
