/*
 * Carries out one HTTP exchange as a loop of non-blocking socket calls with bounded waits. run()
 * resets the results, then goes through connect(), sendText() and repeated receive() calls;
 * processData() sorts the received bytes into header block and body, and run() turns each outcome
 * into a status code for onStatus(). Socket waits go through waitFor(), which polls the socket
 * together with an eventfd. Other threads do not touch the socket during a run: stop() and
 * disconnect() set a flag and write to the eventfd, and the request's thread acts on it. start()
 * must clear both before a new run.
 */
#include "CHTTPRequest.h"

#include "CAttrMap.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace zek
{

namespace
{

// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableHTTPRequestPath = "Sources/Other/CHTTPRequest";
constexpr const char* kTableHeaderPath = "Sources/UI/../Audio/../Other/CHTTPRequest";

// Reads the monotonic clock, so that setting the system time neither shortens nor stretches a
// deadline. The values are comparable only with each other.
int64_t nowMs() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Gives the error number in digits, not its description; it fills the placeholder of the messages
// below.
CString errnoText(int e) noexcept
{
    return CString::fromInt(e);
}

// Folds only A to Z on both sides, independent of the locale. The length of b is counted in bytes,
// so b has to be plain ASCII for the comparison with a's characters to hold.
bool equalsNoCase(const CString& a, const char* b) noexcept
{
    const int n = int(std::strlen(b));
    if (a.length() != n)
        return false;
    for (int i = 0; i < n; ++i)
    {
        char32 c = a.charAt(i);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        char32 d = static_cast<unsigned char>(b[i]);
        if (d >= 'A' && d <= 'Z')
            d += 'a' - 'A';
        if (c != d)
            return false;
    }
    return true;
}

// "HTTP/<version> <three digits>..." gives the status code; anything else is not a status line.
bool parseStatusLine(const CString& line, int32_t& status) noexcept
{
    // Twelve characters are the shortest complete form, such as "HTTP/1.0 200".
    if (line.length() < 12 || line.substr(0, 5).differsFrom("HTTP/"))
        return false;
    // In "HTTP/1.0 200 OK" the blank is at 8, the digits are at 9 to 11, and position 12 must be a
    // blank or the end of the line. "HTTP/1.0 2000" therefore fails on its fourth digit. The
    // status is written only on success, so a failed parse leaves the caller's value as it was.
    const int space = line.findChar(' ');
    if (space < 0 || space + 4 > line.length())
        return false;
    int32_t code = 0;
    for (int i = space + 1; i < space + 4; ++i)
    {
        const char32 c = line.charAt(i);
        if (c < '0' || c > '9')
            return false;
        code = code * 10 + int32_t(c - '0');
    }
    if (space + 4 < line.length() && line.charAt(space + 4) != ' ')
        return false;
    status = code;
    return true;
}

// The byte count of a text's UTF-8.
int32_t utf8Length(const CString& text) noexcept
{
    // The converted buffer holds one byte more than the text, which is taken off here exactly as
    // in sendText(), so the announced length and the bytes sent agree. If the conversion fails,
    // the number of characters stands in.
    CBuffer<uint8_t> bytes;
    return text.toUTF8(bytes) ? bytes.capacity() - 1 : text.length();
}

} // namespace

CHTTPRequest::CHTTPRequest(const CString& threadName, CObject* owner) noexcept
    : CThread(threadName), m_owner(owner)
{
    // Non-blocking, because start() empties the descriptor by reading until a read fails; a
    // blocking one would hang there. If the creation fails, m_wake stays negative and the transfer
    // runs without a wake-up: a stop is then noticed when a wait ends by itself.
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CHTTPRequest::~CHTTPRequest()
{
    // The thread must be joined before the descriptors are closed, since it may still be polling
    // both of them.
    stop();
    closeSocket();
    if (m_wake >= 0)
        ::close(m_wake);
}

CErrorRecord* CHTTPRequest::start() noexcept
{
    // Clears what an earlier stop() or disconnect() left behind, before the thread exists. The
    // flags would break off the new run at its first wait. A leftover count in the eventfd would
    // keep it readable, and waitFor() would then go round without ever sleeping.
    __atomic_store_n(&m_stopping, false, __ATOMIC_RELEASE);
    __atomic_store_n(&m_disconnectRequested, false, __ATOMIC_RELEASE);
    uint64_t drained = 0;
    if (m_wake >= 0)
        while (read(m_wake, &drained, sizeof drained) > 0)
        {
        }
    if (CErrorRecord* err = runThread(false))
        return wrapError(err, kTableHeaderPath, 96);
    return nullptr;
}

void CHTTPRequest::stop() noexcept
{
    // The flag is set before the write, so a thread woken by the eventfd already finds it. In the
    // reverse order it could wake, see no reason and go on polling.
    __atomic_store_n(&m_stopping, true, __ATOMIC_RELEASE);
    const uint64_t one = 1;
    if (m_wake >= 0)
        while (write(m_wake, &one, sizeof one) < 0 && errno == EINTR)
        {
        }
    stopThread();
}

void CHTTPRequest::disconnect() noexcept
{
    // The request's thread closes the socket itself: closing a descriptor another thread waits on could
    // close a descriptor that a third thread has just been given under the same number.
    __atomic_store_n(&m_disconnectRequested, true, __ATOMIC_RELEASE);
    const uint64_t one = 1;
    if (m_wake >= 0)
        while (write(m_wake, &one, sizeof one) < 0 && errno == EINTR)
        {
        }
}

void CHTTPRequest::closeSocket() noexcept
{
    if (m_socket >= 0)
        ::close(m_socket);
    // Resetting to -1 makes a second call harmless and lets send() and receive() recognise a
    // missing connection.
    m_socket = -1;
}

// Waits until the socket has one of the events, the earlier of deadlineMs and the end of the whole
// exchange has passed, or a flag is set. The flags are tested first on each round, so a stop wins
// over a time-out. On kFailed, errno is still that of poll() and callers read it from there.
CHTTPRequest::Wait CHTTPRequest::waitFor(short events, int64_t deadlineMs) noexcept
{
    for (;;)
    {
        if (isStopping() || __atomic_load_n(&m_disconnectRequested, __ATOMIC_ACQUIRE))
            return Wait::kWoken;
        // Recomputed on each round, so that interruptions by signals do not extend the wait.
        const int64_t left = std::min(deadlineMs, m_endMs) - nowMs();
        if (left <= 0)
            return Wait::kTimeout;
        // The eventfd is polled but not read here: it stays readable until start() drains it, and
        // the flag that came with it ends this wait and later ones.
        pollfd fds[2] = {{m_socket, events, 0}, {m_wake, POLLIN, 0}};
        const int ready = poll(fds, m_wake >= 0 ? 2 : 1, int(left));
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            return Wait::kFailed;
        }
        if (ready == 0)
            return Wait::kTimeout;
        // Errors and hang-ups count as ready too, as poll() reports them unasked. The caller's
        // next socket call then yields the actual error.
        if (fds[0].revents != 0)
            return Wait::kReady;
        // Only the wake-up: the flags above tell why.
    }
}

// --- connecting

CErrorRecord* CHTTPRequest::lookUp(const CString& name, uint32_t& address) noexcept
{
    // A dotted IPv4 address needs no resolver. The address is returned in network byte order on
    // both paths, and connect() stores it without converting it.
    const CString narrow = name.toNarrow();
    in_addr literal{};
    if (inet_pton(AF_INET, narrow.narrowText(), &literal) == 1)
    {
        address = literal.s_addr;
        return nullptr;
    }

    // The lookup runs in the resolver's own thread, so that a stop or the time-out need not wait for it.
    // Its block is freed when the lookup ends or is cancelled; one that can be neither waited for nor
    // cancelled is left to the resolver (it writes into it when it ends).
    struct Lookup
    {
        gaicb request;
        addrinfo hints;
        Lookup* nextAbandoned;
        char name[1];
    };
    // Lookups left to the resolver stay listed, so that their blocks are accounted for, never reused.
    static Lookup* abandoned = nullptr;
    static pthread_mutex_t abandonedLock = PTHREAD_MUTEX_INITIALIZER;
    const size_t nameBytes = size_t(narrow.length()) + 1;
    // One block holds the request, the hints and the name, because the resolver's thread goes on
    // reading them after this function has returned on a time-out. The name's characters start at
    // name[0] and run on into the extra nameBytes. The zeroed memory also leaves the remaining
    // hint fields at their defaults.
    auto* lookup = static_cast<Lookup*>(std::calloc(1, sizeof(Lookup) + nameBytes));
    if (!lookup)
        return makeError(
            nullptr, kTableHTTPRequestPath, 179, CString::empty,
            "@zekstr_CHTTPRequest_connect_HostEntry Unable to resolve host name '%1' (error %2).", narrow,
            errnoText(ENOMEM));
    std::memcpy(lookup->name, narrow.narrowText(), nameBytes);
    lookup->hints.ai_family = AF_INET;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->name;
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[1] = {&lookup->request};
    int result = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
    if (result == 0)
    {
        // The lookup gets one time-out of its own, cut short by the end of the whole exchange.
        const int64_t deadline = nowMs() + m_timeoutMs;
        // The request is polled every 10 ms, so a stop is noticed within about that time.
        while ((result = gai_error(&lookup->request)) == EAI_INPROGRESS)
        {
            if (isStopping() || nowMs() >= std::min(deadline, m_endMs))
            {
                // EAI_CANCELED means that the resolver has let go of the block, so it can be
                // freed. With another answer the resolver may still write into it, and freeing it
                // would corrupt the heap.
                if (gai_cancel(&lookup->request) == EAI_CANCELED)
                    std::free(lookup);
                else
                {
                    pthread_mutex_lock(&abandonedLock);
                    lookup->nextAbandoned = abandoned;
                    abandoned = lookup;
                    pthread_mutex_unlock(&abandonedLock);
                }
                // A stop gives the same ETIMEDOUT error as a real time-out; run() reports nothing
                // after a stop, so the difference does not show.
                return makeError(
                    nullptr, kTableHTTPRequestPath, 179, CString::empty,
                    "@zekstr_CHTTPRequest_connect_HostEntry Unable to resolve host name '%1' (error "
                    "%2).",
                    narrow, errnoText(ETIMEDOUT));
            }
            timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    addrinfo* found = result == 0 ? lookup->request.ar_result : nullptr;
    bool haveAddress = false;
    // The first IPv4 address is taken; if connecting to it fails, further ones in the list are not
    // tried.
    for (addrinfo* a = found; a; a = a->ai_next)
    {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in))
        {
            address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            haveAddress = true;
            break;
        }
    }
    // The result list is the resolver's own allocation and is reached through the block, so it is
    // released separately and the block only after it.
    if (found)
        freeaddrinfo(found);
    std::free(lookup);
    if (!haveAddress)
        return makeError(
            nullptr, kTableHTTPRequestPath, 179, CString::empty,
            "@zekstr_CHTTPRequest_connect_HostEntry Unable to resolve host name '%1' (error %2).", narrow,
            CString::fromInt(result == EAI_SYSTEM ? errno : result));
    return nullptr;
}

CErrorRecord* CHTTPRequest::connect() noexcept
{
    // A socket left from an earlier exchange is closed first, as m_socket is about to be
    // overwritten.
    closeSocket();
    const bool viaProxy = !proxyHost.isEmpty();
    uint32_t address = 0;
    if (CErrorRecord* err = lookUp(viaProxy ? proxyHost : host, address))
        return err;

    // Non-blocking, so that connecting, sending and receiving return at once and the waiting is
    // left to waitFor(), where stops and deadlines are seen.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return makeError(nullptr, kTableHTTPRequestPath, 202, CString::empty,
                         "@zekstr_CHTTPRequest_connect_CreateSocket Unable to create a socket (error %1).",
                         errnoText(errno));
    // Stored before connecting starts: waitFor() polls m_socket, and on the error returns below
    // the descriptor remains owned by the object, to be closed by closeSocket().
    m_socket = fd;

    auto connectError = [&](int e)
    {
        return makeError(nullptr, kTableHTTPRequestPath, 260, CString::empty,
                         "@zekstr_CHTTPRequest_connect_CreateSocket Unable to connect to server (error %1).",
                         errnoText(e));
    };
    // Through a proxy with its port left at -1, the server's port is used for the proxy as well.
    // The range is checked before the conversion to 16 bits, which would otherwise turn 65616 into
    // 80.
    const int32_t targetPort = viaProxy && proxyPort != -1 ? proxyPort : port;
    if (targetPort < 1 || targetPort > 65535)
        return connectError(EINVAL);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(uint16_t(targetPort));
    target.sin_addr.s_addr = address;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        return nullptr;
    // EINPROGRESS is the normal answer of a non-blocking connect; other errors are final.
    if (errno != EINPROGRESS)
        return connectError(errno);
    switch (waitFor(POLLOUT, nowMs() + m_timeoutMs))
    {
        case Wait::kReady:
            break;
        case Wait::kTimeout:
            return connectError(ETIMEDOUT);
        case Wait::kWoken:
            return connectError(ECANCELED);
        case Wait::kFailed:
            return connectError(errno);
    }
    // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for connected,
    // otherwise the error number of the failure.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    return error ? connectError(error) : nullptr;
}

// --- sending and receiving

CErrorRecord* CHTTPRequest::send(const void* bytes, int32_t count) noexcept
{
    // The close requested by disconnect() is done here, on the request's own thread, and the call
    // then fails for want of a connection.
    if (__atomic_load_n(&m_disconnectRequested, __ATOMIC_ACQUIRE))
        closeSocket();
    if (m_socket < 0)
        return makeError(nullptr, kTableHTTPRequestPath, 355, CString::empty,
                         "@zekstr_CHTTPRequest_send_NoConnection No connection.");
    auto sendError = [](int e)
    {
        return makeError(nullptr, kTableHTTPRequestPath, 370, CString::empty,
                         "@zekstr_CHTTPRequest_connect_SendError Error sending data to server (error %1).",
                         errnoText(e));
    };
    const auto* p = static_cast<const uint8_t*>(bytes);
    // The time-out applies to a stretch without progress: each accepted part starts it anew. The
    // total stays limited by m_endMs inside waitFor().
    int64_t deadline = nowMs() + m_timeoutMs;
    while (count > 0)
    {
        // MSG_NOSIGNAL: a peer that has gone gives an error here, never SIGPIPE in the host.
        const ssize_t sent = ::send(m_socket, p, size_t(count), MSG_NOSIGNAL);
        // The kernel may take fewer bytes than offered. Of 1000 bytes with 600 accepted, the
        // pointer moves on by 600 and the loop offers the remaining 400.
        if (sent > 0)
        {
            p += sent;
            count -= int32_t(sent);
            deadline = nowMs() + m_timeoutMs;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return sendError(errno);
        switch (waitFor(POLLOUT, deadline))
        {
            case Wait::kReady:
                break;
            case Wait::kTimeout:
                return sendError(ETIMEDOUT);
            case Wait::kWoken:
                return sendError(ECANCELED);
            case Wait::kFailed:
                return sendError(errno);
        }
    }
    return nullptr;
}

CErrorRecord* CHTTPRequest::sendText(const CString& text) noexcept
{
    CBuffer<uint8_t> bytes;
    // The last byte of the converted buffer is not part of the text and is not sent.
    CErrorRecord* err =
        text.toUTF8(bytes)
            ? send(bytes.data(), bytes.capacity() - 1)
            : makeError(nullptr, kTableHTTPRequestPath, 389, CString::empty,
                        "@zekstr_CHTTPRequest_sendText_NoMemory Not enough memory for the request.");
    return err ? wrapError(err, kTableHTTPRequestPath, 389) : nullptr;
}

CErrorRecord* CHTTPRequest::receive(void* buffer, int32_t capacity, int32_t& count) noexcept
{
    // Both results are reset first, so after an early failure run() does not see a time-out that
    // belonged to an earlier call.
    count = 0;
    m_timedOut = false;
    if (__atomic_load_n(&m_disconnectRequested, __ATOMIC_ACQUIRE))
        closeSocket();
    if (m_socket < 0)
        return makeError(nullptr, kTableHTTPRequestPath, 300, CString::empty,
                         "@zekstr_CHTTPRequest_receive_NoConnection No connection.");
    auto receiveError = [](int e)
    {
        return makeError(
            nullptr, kTableHTTPRequestPath, 316, CString::empty,
            "@zekstr_CHTTPRequest_connect_SendError Error receiving data from server (error %1).",
            errnoText(e));
    };
    const int64_t deadline = nowMs() + m_timeoutMs;
    for (;;)
    {
        // Reading is tried before waiting, so data that has already arrived costs no poll. A
        // result of 0, the orderly close by the server, is returned as success with count 0.
        const ssize_t got = recv(m_socket, buffer, size_t(capacity), 0);
        if (got >= 0)
        {
            count = int32_t(got);
            return nullptr;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return receiveError(errno);
        switch (waitFor(POLLIN, deadline))
        {
            case Wait::kReady:
                break;
            case Wait::kTimeout:
                m_timedOut = true;
                return receiveError(ETIMEDOUT);
            case Wait::kWoken:
                // Both requests wake the wait in the same way, so the flag is looked at again.
                // After a disconnect the socket is closed at once, and since the flag stays set,
                // later calls fail immediately.
                if (__atomic_load_n(&m_disconnectRequested, __ATOMIC_ACQUIRE))
                {
                    closeSocket();
                    return makeError(nullptr, kTableHTTPRequestPath, 300, CString::empty,
                                     "@zekstr_CHTTPRequest_receive_NoConnection No connection.");
                }
                return receiveError(ECANCELED);
            case Wait::kFailed:
                return receiveError(errno);
        }
    }
}

// --- the request and the response

namespace
{
// A Content-Length value: one or more decimal digits, nothing else, within 64 bits.
bool parseContentLength(const CString& text, int64_t& out) noexcept
{
    if (text.isEmpty())
        return false;
    int64_t value = 0;
    for (int i = 0; i < text.length(); ++i)
    {
        const char32 c = text.charAt(i);
        if (c < '0' || c > '9')
            return false;
        // Tests before multiplying, so the value cannot overflow. With 922337203685477580 so far,
        // a further 7 gives exactly INT64_MAX and passes, while a further 8 is refused.
        if (value > (INT64_MAX - int64_t(c - '0')) / 10)
            return false;
        value = value * 10 + int64_t(c - '0');
    }
    out = value;
    return true;
}
} // namespace

// An empty text passes, which run() relies on for an unset proxy host or an empty path.
bool CHTTPRequest::bytesAreSafe(const CString& text) const noexcept
{
    // A blank or control character would end the request line or start a header of its own.
    for (int i = 0; i < text.length(); ++i)
    {
        const char32 c = text.charAt(i);
        if (c < 33 || c == 127)
            return false;
    }
    return true;
}

CString CHTTPRequest::buildRequest() const noexcept
{
    const bool post = !formData.isEmpty();
    CString r(post ? "POST " : "GET ");
    if (!proxyHost.isEmpty())
    {
        r.append("http://");
        r.append(host);
    }
    r.append("/");
    r.append(path);
    r.append(" HTTP/1.0\r\n");
    if (post)
    {
        // The body's length in bytes (for URL-encoded ASCII, its number of characters).
        r.append("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ");
        r.append(CString::fromInt(utf8Length(formData)));
        r.append("\r\n");
    }
    r.append("User-Agent: ZekoranWebDataExchanger/1.0\r\nAccept: */*\r\nHost: ");
    r.append(host);
    r.append("\r\nConnection: close\r\n\r\n");
    if (post)
        r.append(formData);
    return r;
}

// Collects each line twice: whole, for the status line, and split at its first colon into name and
// value. "Content-Length: 42" gives the name "Content-Length" and the value " 42", which is
// trimmed later.
void CHTTPRequest::parseHeaderBlock(const uint8_t* bytes, int32_t count) noexcept
{
    CString line;
    CString name;
    CString value;
    bool inValue = false;
    bool first = true;
    // Runs one step past the data and supplies a line feed there, so a last line without its own
    // end is still handled.
    for (int32_t i = 0; i <= count; ++i)
    {
        const uint8_t b = i < count ? bytes[i] : uint8_t('\n');
        if (b == '\r')
            continue;
        if (b != '\n')
        {
            line.appendChar(char(b));
            if (!inValue && b == ':')
                inValue = true;
            else
                (inValue ? value : name).appendChar(char(b));
            continue;
        }
        // The first line goes on through the header step below as well. A status line without a
        // colon is one long name there and is entered in m_headers with an empty value.
        if (first)
        {
            m_statusLineValid = parseStatusLine(line, m_httpStatus);
            first = false;
        }
        const CString key = name.trimmed();
        if (!key.isEmpty())
        {
            const CString text = value.trimmed();
            if (HeaderMap::Node* node = m_headers.findOrInsert(key))
                node->value = text;
            if (equalsNoCase(key, "Content-Length"))
            {
                // Only plain digits that fit make a length that can be trusted to end the body: no sign, no
                // prefix, no wrap; and a second length must say the same as the first.
                int64_t length = -1;
                // m_contentLength is -1 until a length has been accepted, so a first one has
                // nothing to agree with. After "5", a second "5" is accepted and a "6" sets
                // m_overflow, on which run() gives up the response.
                if (!parseContentLength(text, length) || length > INT32_MAX ||
                    (m_contentLength >= 0 && length != m_contentLength))
                    m_overflow = true;
                else
                    m_contentLength = int32_t(length);
            }
        }
        line = CString::empty;
        name = CString::empty;
        value = CString::empty;
        inValue = false;
    }
}

// m_matchState is the number of terminator bytes matched so far and outlives the call, so the
// blank line may be spread over several receives; -1 means that the header block is done. If one
// call ends in CR LF, the state is 2 and 0 is returned; if the next brings CR LF "abc", the match
// completes at end = 2 and 3 is returned.
int32_t CHTTPRequest::processData(const uint8_t* bytes, int32_t count) noexcept
{
    auto append = [&](const uint8_t* from, int32_t n)
    {
        if (n <= 0)
            return true;
        CErrorRecord* err = m_response.write(from, n);
        freeError(err);
        return err == nullptr;
    };
    if (m_matchState == -1)
        return append(bytes, count) ? count : -1;

    static const uint8_t kTerminator[4] = {'\r', '\n', '\r', '\n'};
    int32_t end = -1;
    for (int32_t i = 0; i < count; ++i)
    {
        // The index stays within 0 to 3: state 4 leaves the loop and is replaced by -1 below.
        if (bytes[i] == kTerminator[m_matchState])
            ++m_matchState;
        else
            m_matchState = bytes[i] == '\r' ? 1 : 0; // a CR that breaks a match may start the next one
        if (m_matchState == 4)
        {
            end = i + 1;
            break;
        }
    }
    if (end < 0)
    {
        // Until the terminator is found, m_response holds header bytes only, so its size is what
        // the header limit is measured against.
        if (!append(bytes, count) || m_response.getSize() > kMaxHeaderBytes)
            return -1;
        return 0;
    }

    m_matchState = -1;
    if (!append(bytes, end))
        return -1;
    // The header block is moved out of m_response before the first body bytes are written, so that
    // from here on the response buffer contains the body alone. Its size is read before the
    // detach, while the buffer still holds it.
    CBuffer<uint8_t> block;
    const int32_t blockSize = m_response.getSize();
    if (CErrorRecord* err = m_response.detachData(block))
    {
        freeError(err);
        return -1;
    }
    if (!append(bytes + end, count - end))
        return -1;
    parseHeaderBlock(block.data(), blockSize);
    return count - end;
}

int32_t CHTTPRequest::deadlineMs() const noexcept
{
    if (m_deadlineMs > 0)
        return m_deadlineMs;
    // Multiplied in 64 bits, as four large time-outs would not fit in 32. A time-out of 5000 gives
    // 20000; one of 20000 would give 80000 and is held to 60000.
    const int64_t following = int64_t(m_timeoutMs) * kDeadlineTimeouts;
    return following < kDefaultDeadlineMs ? int32_t(following) : kDefaultDeadlineMs;
}

CErrorRecord* CHTTPRequest::run() noexcept
{
    // The results of an earlier run are cleared here, on the request's thread, so they remain
    // readable until the next run begins. m_endMs has to be set before connect(), since the lookup
    // and the socket waits are limited by it.
    m_headers.clear();
    m_response.reset();
    m_matchState = 0;
    m_contentLength = -1;
    m_httpStatus = 0;
    m_statusLineValid = false;
    m_overflow = false;
    m_endMs = nowMs() + deadlineMs();

    // The common way out: it closes the socket first, so the connection is already gone when
    // onStatus() runs. The error records of the failed step are freed by the callers, and only the
    // code is passed on; an error returned by onStatus() itself becomes the result of run().
    auto report = [&](int32_t code, int line) -> CErrorRecord*
    {
        closeSocket();
        if (isStopping())
            return nullptr; // broken off by stop(): nobody waits for a report
        CErrorRecord* err = onStatus(code);
        return err ? wrapError(err, kTableHTTPRequestPath, line) : nullptr;
    };

    if (!bytesAreSafe(host) || !bytesAreSafe(path) || !bytesAreSafe(proxyHost))
        return report(kSendFailed, 55);
    if (CErrorRecord* err = connect())
    {
        freeError(err);
        return report(kConnectFailed, 13);
    }
    if (CErrorRecord* err = sendText(buildRequest()))
    {
        freeError(err);
        return report(kSendFailed, 55);
    }

    CBuffer<uint8_t> buffer;
    if (!buffer.setCapacity(kReceiveBytes))
        return report(kReceiveFailed, 81);
    int failures = 0;
    int64_t bodyTotal = 0;
    bool statusChecked = false;
    for (;;)
    {
        int32_t received = 0;
        if (CErrorRecord* err = receive(buffer.data(), kReceiveBytes, received))
        {
            // A time-out has waited its full time already: it ends the transfer at once.
            freeError(err);
            // Failures are counted in a row, as a successful receive sets the count back to 0; the
            // sixth ends the transfer. After disconnect() the retries fail without waiting, so
            // this point is reached quickly.
            if (isStopping() || m_timedOut || ++failures >= kMaxReceiveFailures)
                return report(kReceiveFailed, 81);
            continue;
        }
        // After a reset the system reports the end of the data: that is no orderly end of the response.
        if (received == 0 && failures > 0)
            return report(kReceiveFailed, 81);
        failures = 0;
        const bool closed = received == 0;
        if (!closed)
        {
            const int32_t body = processData(buffer.data(), received);
            if (body < 0)
                return report(kReceiveFailed, 81);
            bodyTotal += body;
        }
        // A server that keeps sending slowly, or more than the limit, gets no further.
        if (nowMs() >= m_endMs || bodyTotal > m_maxBodyBytes)
            return report(kReceiveFailed, 81);

        // The header is judged once, in the round in which it became complete and before the
        // completion tests below, so an error page is reported as kServerError even if its body
        // came along in the same receive.
        const bool headerDone = m_matchState == -1;
        if (headerDone && !statusChecked)
        {
            statusChecked = true;
            if (!m_statusLineValid || m_overflow || m_contentLength > m_maxBodyBytes)
                return report(kReceiveFailed, 99);
            if (m_httpStatus < 200 || m_httpStatus > 299)
                return report(kServerError, 99);
        }
        // With a known length the exchange ends as soon as the body has arrived, without waiting
        // for the server to close. A length of 0 is complete in the same round as the header.
        if (headerDone && m_contentLength >= 0)
        {
            if (bodyTotal == m_contentLength)
                return report(m_headers.isEmpty() ? kReceiveFailed : kComplete, 103);
            // More than announced, or the connection ended before the announced body did.
            if (bodyTotal > m_contentLength || closed)
                return report(kReceiveFailed, 99);
        }
        else if (closed)
            return headerDone && !m_headers.isEmpty() ? report(kComplete, 103) : report(kReceiveFailed, 99);

        // Reached only when the response is not finished yet, so the last part brings kComplete
        // and no progress report before it. A total of 1024 bytes reports nothing, 1025 does, and
        // so does each further receive. An error from onStatus() ends the exchange.
        if (bodyTotal > kProgressBytes && !isStopping())
        {
            if (CErrorRecord* err = onStatus(kProgress))
            {
                closeSocket();
                return wrapError(err, kTableHTTPRequestPath, 111);
            }
        }
    }
}

// --- reporting to an object

CErrorRecord* CHTTPRequestString::onStatus(int32_t code) noexcept
{
    // Runs on the request's thread. Without an owner the status is dropped.
    CObject* target = owner();
    if (!target)
        return nullptr;
    CEventArgs args;
    if (CAttrValue* v = args.findOrInsertChars("content-length"))
        v->setInt(contentLength());
    // Read before the detach below, so the entry still shows the size of the body when the
    // response is complete.
    if (CAttrValue* v = args.findOrInsertChars("data-capacity"))
        v->setInt(response().getSize());
    if (CAttrValue* v = args.findOrInsertChars("error-code"))
        v->setInt(code);
    // The body is taken out of the response buffer only at the end, because the transfer still
    // appends to it during progress reports. If the detach fails, the call is made all the same,
    // without "data".
    if (code == kComplete)
    {
        CBuffer<uint8_t> bytes;
        const int32_t size = response().getSize();
        if (CErrorRecord* err = response().detachData(bytes))
            freeError(err);
        else
        {
            CString text;
            text.assignUTF8Bytes(reinterpret_cast<const char*>(bytes.data()), size);
            if (CAttrValue* v = args.findOrInsertChars("data"))
                v->setFromText(text);
        }
    }
    // Null is returned in each case, so with this class a progress report never makes run() break
    // off the transfer.
    target->runEventBridged(name(), kHandler, &args);
    return nullptr;
}

} // namespace zek
