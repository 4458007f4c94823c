#include "CClipboard.h"

#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CThread.h"
#include "CWriteSeqBuffer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status ...) must not reach the framework's headers.
#include "CX11Library.h"

namespace zek
{

namespace
{

constexpr const char* kSelectionName = "CLIPBOARD";

// The waits in force: the constants, unless a test set others.
int g_answerWaitMs = CClipboard::kAnswerWaitMs;
int g_transferWaitMs = CClipboard::kTransferWaitMs;

int answerWaitMs() noexcept
{
    return __atomic_load_n(&g_answerWaitMs, __ATOMIC_RELAXED);
}

int transferWaitMs() noexcept
{
    return __atomic_load_n(&g_transferWaitMs, __ATOMIC_RELAXED);
}
constexpr const char* kPropertyName = "ZEK_CLIPBOARD";

// --- reading: one request for the clipboard's text

enum class Answer
{
    kData,
    kRefused,  // the owner answered without data, or with data we cannot read
    kNoAnswer, // the owner did not answer in time: asking it again would only wait again
};

using TextKind = CClipboard::TextKind;

// Bytes taken out of a window property, as the server delivered them.
struct PropertyBytes
{
    CWriteSeqBuffer data;
    Atom type = 0;
    int format = 0;
};

class CClipboardRequest
{
public:
    bool open() noexcept;
    void close() noexcept;
    ~CClipboardRequest() { close(); }

    bool hasOwner() noexcept;
    // The owner's targets in its order; when it refuses TARGETS, UTF8_STRING then STRING. 0 when it does not
    // answer.
    int readTargets(Atom* targets, int capacity) noexcept;
    TextKind classify(Atom target) noexcept;
    // Asks for the selection as target and reads the answer (incremental transfers included), at most
    // limit bytes of it: the reading stops there.
    Answer convert(Atom target, PropertyBytes& out, int64_t limit) noexcept;

private:
    bool readProperty(Atom property, PropertyBytes& out, bool append) noexcept;
    bool readIncremental(Atom property, PropertyBytes& out) noexcept;
    bool isFull(const PropertyBytes& out) const noexcept { return out.data.getSize() >= m_limit; }

    CX11Connection m_conn;
    Window m_window = 0;
    Atom m_clipboard = 0;
    Atom m_property = 0;
    Atom m_targets = 0;
    Atom m_utf8 = 0;
    Atom m_incr = 0;
    int64_t m_limit = CClipboard::kMaxTextBytes;
};

bool CClipboardRequest::open() noexcept
{
    if (!m_conn.open())
        return false;
    const CX11Functions& x = m_conn.x();
    Display* d = m_conn.display();
    m_window = x.createSimpleWindow(d, x.defaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    x.selectInput(d, m_window, PropertyChangeMask);
    m_clipboard = x.internAtom(d, kSelectionName, False);
    m_property = x.internAtom(d, kPropertyName, False);
    m_targets = x.internAtom(d, "TARGETS", False);
    m_utf8 = x.internAtom(d, "UTF8_STRING", False);
    m_incr = x.internAtom(d, "INCR", False);
    m_conn.sync();
    return m_conn.isAlive() && m_conn.takeError() == 0 && m_window != 0;
}

void CClipboardRequest::close() noexcept
{
    if (!m_conn.display())
        return;
    if (m_window && m_conn.isAlive())
        m_conn.x().destroyWindow(m_conn.display(), m_window);
    m_window = 0;
    m_conn.close();
}

bool CClipboardRequest::hasOwner() noexcept
{
    return m_conn.x().getSelectionOwner(m_conn.display(), m_clipboard) != 0;
}

int CClipboardRequest::readTargets(Atom* targets, int capacity) noexcept
{
    PropertyBytes answer;
    int count = 0;
    const Answer result = convert(m_targets, answer, CClipboard::kMaxTextBytes);
    if (result == Answer::kNoAnswer)
        return 0;
    if (result == Answer::kData && answer.format == 32 && answer.type == XA_ATOM)
    {
        // Format 32 arrives as an array of longs.
        const int32_t bytes = answer.data.getSize();
        CBuffer<uint8_t> raw;
        CErrorRecord* err = answer.data.detachData(raw);
        freeError(err);
        if (!err)
        {
            const int n = bytes / int(sizeof(long));
            for (int i = 0; i < n && count < capacity; ++i)
            {
                long value = 0;
                std::memcpy(&value, raw.data() + size_t(i) * sizeof(long), sizeof(long));
                targets[count++] = Atom(value);
            }
        }
    }
    if (count == 0 && capacity >= 2)
    {
        targets[count++] = m_utf8;
        targets[count++] = XA_STRING;
    }
    return count;
}

TextKind CClipboardRequest::classify(Atom target) noexcept
{
    if (target == XA_STRING)
        return TextKind::kPlain;
    if (target == m_utf8)
        return TextKind::kUtf8;
    if (target == 0 || target == m_targets)
        return TextKind::kNone;
    // An owner may list atoms that do not exist: the error is ours and swallowed, the name null.
    char* name = m_conn.x().getAtomName(m_conn.display(), target);
    m_conn.takeError();
    if (!name)
        return TextKind::kNone;
    TextKind kind = TextKind::kNone;
    if (strcasecmp(name, "text/plain;charset=utf-16") == 0)
        kind = TextKind::kUtf16;
    else if (strcasecmp(name, "text/plain;charset=utf-8") == 0)
        kind = TextKind::kUtf8;
    else if (strcasecmp(name, "text/plain") == 0)
        kind = TextKind::kPlain;
    m_conn.x().free(name);
    return kind;
}

Answer CClipboardRequest::convert(Atom target, PropertyBytes& out, int64_t limit) noexcept
{
    m_limit = limit < CClipboard::kMaxTextBytes ? limit : CClipboard::kMaxTextBytes;
    const CX11Functions& x = m_conn.x();
    Display* d = m_conn.display();
    x.deleteProperty(d, m_window, m_property);
    x.convertSelection(d, m_clipboard, target, m_property, m_window, CurrentTime);
    x.flush(d);
    XEvent event;
    auto isAnswer = [&](const XEvent& e)
    { return e.type == SelectionNotify && e.xselection.requestor == m_window; };
    if (!m_conn.waitEvent(event, answerWaitMs(), isAnswer, [](const XEvent&) {}))
        return Answer::kNoAnswer;
    if (event.xselection.property == 0 || event.xselection.target != target)
        return Answer::kRefused;
    if (!readProperty(event.xselection.property, out, false))
        return Answer::kRefused;
    if (out.type == m_incr)
        return readIncremental(event.xselection.property, out) ? Answer::kData : Answer::kNoAnswer;
    return Answer::kData;
}

bool CClipboardRequest::readProperty(Atom property, PropertyBytes& out, bool append) noexcept
{
    const CX11Functions& x = m_conn.x();
    Display* d = m_conn.display();
    if (!append)
        out.data.reset();
    long offset = 0; // in 32-bit units
    for (;;)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* bytes = nullptr;
        // No more than the bytes still wanted (in 32-bit units, rounded up).
        const int64_t wanted = m_limit - out.data.getSize();
        const long units = wanted / 4 + 1 < (1L << 20) ? long(wanted / 4 + 1) : (1L << 20);
        const int status = x.getWindowProperty(d, m_window, property, offset, units, False, AnyPropertyType,
                                               &type, &format, &items, &after, &bytes);
        if (status != Success || type == 0)
        {
            if (bytes)
                x.free(bytes);
            return false;
        }
        const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
        const size_t size = size_t(items) * unit;
        bool ok =
            size <= size_t(CClipboard::kMaxTextBytes) &&
            int64_t(out.data.getSize()) + int64_t(size) <= CClipboard::kMaxTextBytes + int64_t(4 * unit);
        if (ok && size > 0)
        {
            CErrorRecord* err = out.data.write(bytes, int32_t(size));
            ok = err == nullptr;
            freeError(err);
        }
        if (bytes)
            x.free(bytes);
        if (!ok)
            return false;
        out.type = type;
        out.format = format;
        offset += long(size_t(items) * size_t(format) / 32);
        if (after == 0 || items == 0 || isFull(out))
            break;
    }
    // Deleting the property is also what asks an incremental sender for its next piece.
    x.deleteProperty(d, m_window, property);
    x.flush(d);
    return m_conn.isAlive();
}

bool CClipboardRequest::readIncremental(Atom property, PropertyBytes& out) noexcept
{
    out.data.reset();
    const int64_t deadline = CX11Connection::nowMs() + transferWaitMs();
    auto isPiece = [&](const XEvent& e)
    {
        return e.type == PropertyNotify && e.xproperty.window == m_window && e.xproperty.atom == property &&
               e.xproperty.state == PropertyNewValue;
    };
    for (;;)
    {
        const int64_t left = deadline - CX11Connection::nowMs();
        if (left <= 0)
            return false;
        XEvent event;
        if (!m_conn.waitEvent(event, int(left < answerWaitMs() ? left : answerWaitMs()), isPiece,
                              [](const XEvent&) {}))
            return false;
        const int32_t before = out.data.getSize();
        if (!readProperty(property, out, true))
            return false;
        // The empty piece ends the transfer; a reader that has all it wants asks for no further piece.
        if (out.data.getSize() == before || isFull(out))
            return true;
    }
}

constexpr char32 kReplacement = 0xFFFD;

// The length of the UTF-8 sequence at bytes[i] when it is well-formed (shortest form, no surrogate, at most
// U+10FFFF), with its code point in c; 0 otherwise, and skip becomes the length of the longest start of a
// well-formed sequence there (at least 1), which one U+FFFD replaces.
int wellFormedUtf8(const uint8_t* bytes, int32_t count, int32_t i, char32& c, int32_t& skip) noexcept
{
    const uint32_t lead = bytes[i];
    skip = 1;
    if (lead < 0x80)
    {
        c = lead;
        return 1;
    }
    int more;
    uint32_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        more = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        more = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        more = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    else
        return 0;
    uint32_t value = lead & (0x3F >> more);
    for (int k = 1; k <= more; ++k)
    {
        if (i + k >= count)
            return 0;
        const uint32_t b = bytes[i + k];
        if (b < low || b > high)
            return 0;
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (b & 0x3F);
        skip = k + 1;
    }
    c = value;
    return more + 1;
}

// UTF-8 from another program: every ill-formed piece becomes U+FFFD, so that nothing changes silently. A
// zero character ends the text.
void decodeUtf8Replacing(const uint8_t* bytes, int32_t count, CString& out) noexcept
{
    for (int32_t i = 0; i < count;)
    {
        char32 c = 0;
        int32_t skip = 1;
        const int length = wellFormedUtf8(bytes, count, i, c, skip);
        if (length == 0)
        {
            out.appendCodePoint(kReplacement);
            i += skip;
            continue;
        }
        if (c == 0)
            return;
        out.appendCodePoint(c);
        i += length;
    }
}

// The text of a property's bytes by kind. A zero character ends the text in every kind (some owners add
// trailing zeros; one inside would cut the text wherever it is used as a C string).
void decodeBytes(TextKind kind, const uint8_t* bytes, int32_t count, CString& out) noexcept
{
    out = CString::empty;
    if (kind == TextKind::kUtf16)
    {
        int32_t units = count / 2;
        int32_t first = 0;
        bool swapped = false;
        auto unitAt = [&](int32_t i)
        {
            const uint8_t a = bytes[2 * i];
            const uint8_t b = bytes[2 * i + 1];
            return swapped ? char32((a << 8) | b) : char32(a | (b << 8));
        };
        if (units > 0 && unitAt(0) == 0xFEFF)
            first = 1;
        else if (units > 0 && unitAt(0) == 0xFFFE)
        {
            swapped = true;
            first = 1;
        }
        for (int32_t i = first; i < units; ++i)
            if (unitAt(i) == 0)
            {
                units = i;
                break;
            }
        // Surrogate pairs join into one character; a surrogate without its partner becomes U+FFFD.
        for (int32_t i = first; i < units; ++i)
        {
            const char32 unit = unitAt(i);
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 &&
                unitAt(i + 1) <= 0xDFFF)
            {
                out.appendCodePoint(0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
                ++i;
            }
            else if (unit >= 0xD800 && unit <= 0xDFFF)
                out.appendCodePoint(kReplacement);
            else
                out.appendCodePoint(unit);
        }
        return;
    }
    while (count > 0 && bytes[count - 1] == 0)
        --count;
    if (kind == TextKind::kUtf8)
    {
        decodeUtf8Replacing(bytes, count, out);
        return;
    }
    if (const void* zero = count > 0 ? std::memchr(bytes, 0, size_t(count)) : nullptr)
        count = int32_t(static_cast<const uint8_t*>(zero) - bytes);
    if (count > 0 && out.resize(count, false))
        std::memcpy(out.narrowText(), bytes, size_t(count));
}

// --- writing: the thread that owns the selection and answers for it

class CClipboardOwner : public CThread
{
public:
    CClipboardOwner() noexcept;
    ~CClipboardOwner() override;

    // Owns the selection with the UTF-8 bytes; waits until the owner thread has done it, within bounds.
    void own(const CBuffer<uint8_t>& utf8, int32_t count) noexcept;
    void shutdown() noexcept;

    CErrorRecord* run() noexcept override;

private:
    bool start() noexcept;
    void stopAndClose() noexcept;
    void wake() noexcept;
    void takeOwnership(char* bytes, int32_t count) noexcept;
    // Whether the server answers a round trip within ms (the owner thread stopped): a server that went away
    // with the connection still open does not, and closing the display would wait for it for good.
    bool serverAnswers(int ms) noexcept;
    void handleEvent(const XEvent& event) noexcept;
    void answerRequest(const XSelectionRequestEvent& request) noexcept;
    void finishCommand(uint64_t sequence) noexcept;

    // Shared with the callers, under m_lock.
    pthread_mutex_t m_control = PTHREAD_MUTEX_INITIALIZER; // one caller at a time
    pthread_mutex_t m_lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t m_done;
    char* m_pending = nullptr;
    int32_t m_pendingCount = 0;
    uint64_t m_requested = 0;
    uint64_t m_completed = 0;
    bool m_ended = false;
    bool m_started = false;
    bool m_quit = false;

    // The owner thread's own (the caller's only while the thread is not running).
    CX11Connection m_conn;
    int m_wake[2] = {-1, -1};
    Window m_window = 0;
    Atom m_clipboard = 0;
    Atom m_targets = 0;
    Atom m_utf8 = 0;
    Atom m_stamp = 0;
    char* m_text = nullptr; // UTF-8, malloc'd: the owner outlives the pooled allocator at process exit
    int32_t m_textCount = 0;
    bool m_owning = false;
    Time m_ownedSince = CurrentTime;
};

CClipboardOwner::CClipboardOwner() noexcept
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_done, &attr);
    pthread_condattr_destroy(&attr);
}

CClipboardOwner::~CClipboardOwner()
{
    shutdown();
    pthread_cond_destroy(&m_done);
}

bool CClipboardOwner::start() noexcept
{
    if (!m_conn.open())
        return false;
    const CX11Functions& x = m_conn.x();
    Display* d = m_conn.display();
    m_window = x.createSimpleWindow(d, x.defaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    x.selectInput(d, m_window, PropertyChangeMask);
    m_clipboard = x.internAtom(d, kSelectionName, False);
    m_targets = x.internAtom(d, "TARGETS", False);
    m_utf8 = x.internAtom(d, "UTF8_STRING", False);
    m_stamp = x.internAtom(d, kPropertyName, False);
    m_conn.sync();
    bool ok = m_conn.isAlive() && m_conn.takeError() == 0 && m_window != 0 &&
              pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0;
    if (ok)
    {
        m_ended = false;
        __atomic_store_n(&m_quit, false, __ATOMIC_RELEASE);
        CErrorRecord* err = runThread(false);
        ok = err == nullptr;
        freeError(err);
    }
    m_started = ok;
    if (!ok)
        stopAndClose();
    return ok;
}

void CClipboardOwner::stopAndClose() noexcept
{
    // The flag first: a wake-up that comes before it would only put the thread back to sleep.
    __atomic_store_n(&m_quit, true, __ATOMIC_RELEASE);
    wake();
    stopThread();
    if (m_window && m_conn.isAlive())
    {
        if (serverAnswers(answerWaitMs() / 2))
            m_conn.x().destroyWindow(m_conn.display(), m_window);
        else
        {
            // Closing asks the server once more: with the socket shut, Xlib meets the broken connection at
            // once (our handlers take it) instead of waiting for an answer that never comes.
            ::shutdown(m_conn.x().connectionNumber(m_conn.display()), SHUT_RDWR);
        }
    }
    m_window = 0;
    m_conn.close();
    for (int& fd : m_wake)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    std::free(m_text);
    m_text = nullptr;
    m_textCount = 0;
    m_owning = false;
    pthread_mutex_lock(&m_lock);
    std::free(m_pending);
    m_pending = nullptr;
    pthread_mutex_unlock(&m_lock);
    m_started = false;
}

bool CClipboardOwner::serverAnswers(int ms) noexcept
{
    const CX11Functions& x = m_conn.x();
    Display* d = m_conn.display();
    x.changeProperty(d, m_window, m_stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    x.flush(d);
    XEvent event;
    auto isStamp = [&](const XEvent& e)
    { return e.type == PropertyNotify && e.xproperty.window == m_window && e.xproperty.atom == m_stamp; };
    return m_conn.waitEvent(event, ms, isStamp, [](const XEvent&) {}) && m_conn.isAlive();
}

void CClipboardOwner::shutdown() noexcept
{
    pthread_mutex_lock(&m_control);
    if (m_started)
        stopAndClose();
    pthread_mutex_unlock(&m_control);
}

void CClipboardOwner::wake() noexcept
{
    if (m_wake[1] < 0)
        return;
    const char byte = 1;
    while (write(m_wake[1], &byte, 1) < 0 && errno == EINTR)
    {
    }
}

void CClipboardOwner::own(const CBuffer<uint8_t>& utf8, int32_t count) noexcept
{
    pthread_mutex_lock(&m_control);
    // A thread that ended (its connection broke) is replaced by a new one.
    pthread_mutex_lock(&m_lock);
    const bool ended = m_ended;
    pthread_mutex_unlock(&m_lock);
    if (m_started && ended)
        stopAndClose();
    if (!m_started && !start())
    {
        pthread_mutex_unlock(&m_control);
        return;
    }

    char* copy = static_cast<char*>(std::malloc(size_t(count > 0 ? count : 1)));
    if (!copy)
    {
        pthread_mutex_unlock(&m_control);
        return;
    }
    if (count > 0)
        std::memcpy(copy, utf8.data(), size_t(count));

    pthread_mutex_lock(&m_lock);
    std::free(m_pending);
    m_pending = copy;
    m_pendingCount = count;
    const uint64_t sequence = ++m_requested;
    pthread_mutex_unlock(&m_lock);
    wake();

    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const int64_t waitMs = 2 * int64_t(answerWaitMs());
    deadline.tv_sec += time_t(waitMs / 1000);
    deadline.tv_nsec += long(waitMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&m_lock);
    while (m_completed < sequence && !m_ended)
    {
        if (pthread_cond_timedwait(&m_done, &m_lock, &deadline) == ETIMEDOUT)
            break;
    }
    pthread_mutex_unlock(&m_lock);
    pthread_mutex_unlock(&m_control);
}

void CClipboardOwner::finishCommand(uint64_t sequence) noexcept
{
    pthread_mutex_lock(&m_lock);
    if (sequence > m_completed)
        m_completed = sequence;
    pthread_cond_broadcast(&m_done);
    pthread_mutex_unlock(&m_lock);
}

CErrorRecord* CClipboardOwner::run() noexcept
{
    const CX11Functions& x = m_conn.x();
    Display* d = m_conn.display();
    for (;;)
    {
        if (x.pending(d) == 0)
        {
            pollfd fds[2] = {{x.connectionNumber(d), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            poll(fds, 2, -1);
        }
        char drain[64];
        while (read(m_wake[0], drain, sizeof drain) > 0)
        {
        }
        if (__atomic_load_n(&m_quit, __ATOMIC_ACQUIRE) || !m_conn.isAlive())
            break;
        // A handler the host installed since must not receive the errors of this connection.
        m_conn.chainErrorHandler();

        pthread_mutex_lock(&m_lock);
        char* pending = m_pending;
        const int32_t pendingCount = m_pendingCount;
        const uint64_t sequence = m_requested;
        m_pending = nullptr;
        pthread_mutex_unlock(&m_lock);
        if (pending)
        {
            takeOwnership(pending, pendingCount);
            finishCommand(sequence);
        }

        while (m_conn.isAlive() && x.pending(d) > 0)
        {
            XEvent event;
            x.nextEvent(d, &event);
            handleEvent(event);
        }
        m_conn.takeError(); // a requestor that vanished while we answered
    }
    // A connection that broke is closed here, on the thread that met its I/O error: closing such a display
    // from another thread (shutdown, process exit) blocks inside Xlib for good. Its window went with the
    // server.
    if (!m_conn.isAlive())
    {
        m_window = 0;
        m_conn.close();
    }
    pthread_mutex_lock(&m_lock);
    m_ended = true;
    pthread_cond_broadcast(&m_done);
    pthread_mutex_unlock(&m_lock);
    return nullptr;
}

void CClipboardOwner::takeOwnership(char* bytes, int32_t count) noexcept
{
    const CX11Functions& x = m_conn.x();
    Display* d = m_conn.display();
    std::free(m_text);
    m_text = bytes;
    m_textCount = count;

    // A server timestamp for the ownership: the time of a zero-length change of a property of ours.
    x.changeProperty(d, m_window, m_stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    x.flush(d);
    XEvent event;
    auto isStamp = [&](const XEvent& e)
    { return e.type == PropertyNotify && e.xproperty.window == m_window && e.xproperty.atom == m_stamp; };
    Time stamp = CurrentTime;
    if (m_conn.waitEvent(event, answerWaitMs(), isStamp, [&](const XEvent& e) { handleEvent(e); }))
        stamp = event.xproperty.time;

    x.setSelectionOwner(d, m_clipboard, m_window, stamp);
    m_owning = x.getSelectionOwner(d, m_clipboard) == m_window;
    m_ownedSince = stamp;
}

void CClipboardOwner::handleEvent(const XEvent& event) noexcept
{
    if (event.type == SelectionRequest)
        answerRequest(event.xselectionrequest);
    else if (event.type == SelectionClear && event.xselectionclear.window == m_window &&
             event.xselectionclear.selection == m_clipboard)
    {
        // Another client owns the clipboard now.
        m_owning = false;
        std::free(m_text);
        m_text = nullptr;
        m_textCount = 0;
    }
}

void CClipboardOwner::answerRequest(const XSelectionRequestEvent& request) noexcept
{
    const CX11Functions& x = m_conn.x();
    Display* d = m_conn.display();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = 0;

    // Obsolete clients name no property: the target's name serves.
    const Atom property = request.property != 0 ? request.property : request.target;
    const bool current =
        request.time == CurrentTime || m_ownedSince == CurrentTime || request.time >= m_ownedSince;
    // Larger answers would need an incremental transfer; they are refused instead.
    long maxUnits = x.extendedMaxRequestSize(d);
    if (maxUnits == 0)
        maxUnits = x.maxRequestSize(d);
    const int64_t maxBytes = int64_t(maxUnits) * 4 - 256;

    if (request.selection == m_clipboard && m_owning && current && m_textCount < maxBytes)
    {
        if (request.target == m_targets)
        {
            Atom targets[3] = {m_targets, m_utf8, XA_STRING};
            x.changeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<unsigned char*>(targets), 3);
            reply.property = property;
        }
        else if (request.target == m_utf8)
        {
            x.changeProperty(d, request.requestor, property, m_utf8, 8, PropModeReplace,
                             reinterpret_cast<unsigned char*>(m_text), m_textCount);
            reply.property = property;
        }
        else if (request.target == XA_STRING)
        {
            // STRING is Latin-1: characters above 255 become '?'.
            CString text;
            text.assignUTF8Bytes(m_text, m_textCount);
            CString latin1 = text.isWide() ? CString() : text;
            if (text.isWide() && latin1.resize(text.length(), false))
            {
                for (int i = 0; i < text.length(); ++i)
                {
                    const char32 c = text.charAt(i);
                    latin1.narrowText()[i] = c < 256 ? char(c) : '?';
                }
            }
            if (latin1.length() == text.length())
            {
                x.changeProperty(d, request.requestor, property, XA_STRING, 8, PropModeReplace,
                                 reinterpret_cast<unsigned char*>(latin1.narrowText()), latin1.length());
                reply.property = property;
            }
        }
    }
    XEvent out{};
    out.xselection = reply;
    x.sendEvent(d, request.requestor, False, NoEventMask, &out);
    x.flush(d);
}

CClipboardOwner& owner() noexcept
{
    static CClipboardOwner instance;
    return instance;
}

} // namespace

void CClipboard::getText(CString& out, int32_t maxChars) noexcept
{
    out = CString::empty;
    // A character takes at most four bytes in any of the kinds (a UTF-16 pair included), plus a BOM.
    const int64_t limit = maxChars > 0 ? int64_t(maxChars) * 4 + 4 : int64_t(kMaxTextBytes);
    CClipboardRequest request;
    if (!request.open() || !request.hasOwner())
        return;
    constexpr int kMaxTargets = 256;
    Atom targets[kMaxTargets];
    const int count = request.readTargets(targets, kMaxTargets);
    for (int i = 0; i < count; ++i)
    {
        const TextKind kind = request.classify(targets[i]);
        if (kind == TextKind::kNone)
            continue;
        PropertyBytes answer;
        const Answer result = request.convert(targets[i], answer, limit);
        if (result == Answer::kNoAnswer)
            return;
        if (result == Answer::kRefused)
            continue;
        CBuffer<uint8_t> bytes;
        const int32_t size = answer.data.getSize();
        if (CErrorRecord* err = answer.data.detachData(bytes))
        {
            freeError(err);
            continue;
        }
        decodeText(kind, bytes.data(), size, maxChars, out);
        return;
    }
}

void CClipboard::decodeText(TextKind kind, const uint8_t* bytes, int32_t count, int32_t maxChars,
                            CString& out) noexcept
{
    decodeBytes(kind, bytes, count > 0 ? count : 0, out);
    // A character cut at a bound decodes beyond maxChars complete ones: it goes with the cut.
    if (maxChars > 0 && out.length() > maxChars)
        out = out.substr(0, maxChars);
}

void CClipboard::setText(const CString& text) noexcept
{
    if (!CX11Library::get())
        return;
    CBuffer<uint8_t> utf8;
    if (!text.toUTF8(utf8))
        return;
    owner().own(utf8, utf8.capacity() - 1);
}

void CClipboard::shutdown() noexcept
{
    owner().shutdown();
}

void CClipboard::setWaitsForTests(int answerMs, int transferMs) noexcept
{
    __atomic_store_n(&g_answerWaitMs, answerMs > 0 ? answerMs : kAnswerWaitMs, __ATOMIC_RELAXED);
    __atomic_store_n(&g_transferWaitMs, transferMs > 0 ? transferMs : kTransferWaitMs, __ATOMIC_RELAXED);
}

} // namespace zek
