// The clipboard against a private X server (Xvfb, started here on a display number it picks itself): our
// own owner and reader, another process, and owners written directly on Xlib that offer UTF-16, plain
// text, incremental transfers, nonsense targets or no answer at all.
#include "CClipboard.h"
#include "EventWait.h"
#include "RecordText.h"
#include "TestXServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace zek;
using zek::test::CTestXServer;
using zek::test::fromUtf8;
using zek::test::kEventWaitMs;
using zek::test::utf8;

namespace
{

// UTF-8 of the texts that travel between the processes.
const char* const kFromChild = "Gr\xC3\xBC\xC3\x9F"
                               "e \xE2\x82\xAC \xF0\x9F\x8E\xB5 \xC4\x80";
const char* const kFromParent = "\xCE\xB1\xCE\xB2\xCE\xB3 and caf\xC3\xA9";

std::string clipboardUtf8()
{
    CString text;
    CClipboard::getText(text);
    return utf8(text);
}

bool readLine(int fd, std::string& line, int timeoutMs)
{
    line.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

CTestXServer g_server;
bool g_serverUp = false;

class Clipboard : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The other process of an exchange uses the server of the process that started it.
        if (getenv("ZEK_CLIPBOARD_CHILD") || getenv("ZEK_CLIPBOARD_LOSE_SERVER"))
        {
            g_serverUp = getenv("DISPLAY") != nullptr;
            return;
        }
        unsetenv("DISPLAY");
        g_serverUp = g_server.start();
    }
    static void TearDownTestSuite()
    {
        CClipboard::shutdown();
        g_server.stop();
    }
    void SetUp() override
    {
        ASSERT_TRUE(g_serverUp) << "Xvfb could not be started";
        waitForAnswers();
    }
    void TearDown() override { CClipboard::setWaitsForTests(0, 0); }

public:
    // Another client's answer is waited for as long as it takes: the cases that need one never depend on
    // how soon it comes. The bounds themselves are tested with a client that never answers.
    static void waitForAnswers() { CClipboard::setWaitsForTests(kEventWaitMs, 2 * kEventWaitMs); }
};

// --- another client, written directly on Xlib

struct Offer
{
    std::string target;
    std::string type;
    std::string bytes;
    bool incremental = false;
};

class ForeignOwner
{
public:
    ForeignOwner(std::vector<std::string> targetNames, std::vector<Offer> offers, bool silent = false)
        : m_targetNames(std::move(targetNames)), m_offers(std::move(offers)), m_silent(silent)
    {
    }
    ~ForeignOwner() { stop(); }

    bool start()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
        m_incr = XInternAtom(m_display, "INCR", False);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
        if (XGetSelectionOwner(m_display, m_clipboard) != m_window)
            return false;
        m_thread = std::thread([this] { loop(); });
        return true;
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
        {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }
    int requests() const { return m_requests; }
    int pieces() const { return m_pieces; }

private:
    struct Transfer
    {
        Window requestor = 0;
        Atom property = 0;
        Atom type = 0;
        std::string rest;
        bool finished = false;
    };

    void loop()
    {
        while (!m_stop)
        {
            if (XPending(m_display) == 0)
            {
                pollfd p{ConnectionNumber(m_display), POLLIN, 0};
                poll(&p, 1, 20);
                continue;
            }
            XEvent e;
            XNextEvent(m_display, &e);
            if (e.type == SelectionRequest)
                answer(e.xselectionrequest);
            else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete)
                nextPiece(e.xproperty);
        }
    }

    void answer(const XSelectionRequestEvent& r)
    {
        ++m_requests;
        if (m_silent)
            return;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = None;
        if (r.target == m_targets)
        {
            std::vector<Atom> atoms;
            for (const std::string& name : m_targetNames)
                atoms.push_back(name.rfind('#', 0) == 0 ? Atom(std::stoul(name.substr(1)))
                                                        : XInternAtom(m_display, name.c_str(), False));
            XChangeProperty(m_display, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
            reply.property = r.property;
        }
        for (const Offer& offer : m_offers)
        {
            if (r.target != XInternAtom(m_display, offer.target.c_str(), False))
                continue;
            Atom type = XInternAtom(m_display, offer.type.c_str(), False);
            if (offer.incremental)
            {
                XSelectInput(m_display, r.requestor, PropertyChangeMask);
                long size = long(offer.bytes.size());
                XChangeProperty(m_display, r.requestor, r.property, m_incr, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&size), 1);
                m_transfer = Transfer{r.requestor, r.property, type, offer.bytes, false};
            }
            else
                XChangeProperty(m_display, r.requestor, r.property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offer.bytes.data()),
                                int(offer.bytes.size()));
            reply.property = r.property;
        }
        XSendEvent(m_display, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(m_display);
    }

    // Incremental transfer: every deletion of the property asks for the next piece of 5 bytes; an empty
    // piece ends it.
    void nextPiece(const XPropertyEvent& e)
    {
        Transfer& t = m_transfer;
        if (t.finished || e.window != t.requestor || e.atom != t.property)
            return;
        ++m_pieces;
        std::string piece = t.rest.substr(0, 5);
        t.rest.erase(0, piece.size());
        XChangeProperty(m_display, t.requestor, t.property, t.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(piece.data()), int(piece.size()));
        if (piece.empty())
            t.finished = true;
        XFlush(m_display);
    }

    std::vector<std::string> m_targetNames;
    std::vector<Offer> m_offers;
    bool m_silent;
    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_clipboard = 0;
    Atom m_targets = 0;
    Atom m_incr = 0;
    Transfer m_transfer;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_pieces{0};
};

// Asks the current owner for one target directly; returns the property's type name and bytes.
bool requestRaw(const char* targetName, std::string& typeName, std::string& bytes, std::vector<Atom>* atoms)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom property = XInternAtom(d, "RAW_RESULT", False);
    XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, targetName, False), property, w,
                      CurrentTime);
    XFlush(d);
    bool ok = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
    while (!ok && std::chrono::steady_clock::now() < deadline)
    {
        XEvent e;
        if (XCheckTypedWindowEvent(d, w, SelectionNotify, &e))
        {
            if (e.xselection.property != None)
            {
                Atom type;
                int format;
                unsigned long n, after;
                unsigned char* data = nullptr;
                XGetWindowProperty(d, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n,
                                   &after, &data);
                char* name = XGetAtomName(d, type);
                typeName = name ? name : "";
                XFree(name);
                if (format == 32 && atoms)
                    atoms->assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + n);
                else if (format == 8)
                    bytes.assign(reinterpret_cast<char*>(data), n);
                XFree(data);
                ok = true;
            }
            break;
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 20);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return ok;
}

} // namespace

TEST(ClipboardWithoutDisplay, GetIsEmptyAndSetDoesNothing)
{
    CClipboard::shutdown();
    const char* saved = getenv("DISPLAY");
    std::string savedDisplay = saved ? saved : "";
    unsetenv("DISPLAY");
    CClipboard::setText("ignored");
    CString text = "stale";
    CClipboard::getText(text);
    EXPECT_TRUE(text.isEmpty());
    if (saved)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
}

TEST_F(Clipboard, RoundTripThroughTheServer)
{
    const std::vector<std::string> texts = {kFromChild, "caf\xC3\xA9", "", "line\nbreaks\r\nand\ttabs"};
    for (const std::string& utf8 : texts)
    {
        SCOPED_TRACE(testing::Message() << "utf8 " << utf8);
        CString text = fromUtf8(utf8.c_str());
        CClipboard::setText(text);
        CString back;
        CClipboard::getText(back);
        EXPECT_EQ(test::utf8(back), utf8);
        EXPECT_EQ(back.isWide(), text.isWide()) << utf8;
    }
}

TEST_F(Clipboard, OurOwnerAnswersTargetsUtf8AndLatin1)
{
    CClipboard::setText(fromUtf8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"));
    std::string type, bytes;
    std::vector<Atom> atoms;
    ASSERT_TRUE(requestRaw("TARGETS", type, bytes, &atoms));
    EXPECT_EQ(type, "ATOM");
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    for (Atom a : atoms)
    {
        char* name = XGetAtomName(d, a);
        names.push_back(name ? name : "?");
        XFree(name);
    }
    XCloseDisplay(d);
    EXPECT_EQ(names, (std::vector<std::string>{"TARGETS", "UTF8_STRING", "STRING"}));

    ASSERT_TRUE(requestRaw("UTF8_STRING", type, bytes, nullptr));
    EXPECT_EQ(type, "UTF8_STRING");
    EXPECT_EQ(bytes, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
    ASSERT_TRUE(requestRaw("STRING", type, bytes, nullptr));
    EXPECT_EQ(type, "STRING");
    EXPECT_EQ(bytes, "\xE9t\xE9 ?");
    EXPECT_FALSE(requestRaw("image/png", type, bytes, nullptr)); // refused
}

TEST_F(Clipboard, ForeignOwnersInTheirOrder)
{
    const std::string utf16Narrow("A\0\xE9\0", 4);
    const std::string utf16Wide("\xFF\xFE"
                                "A\0\x00\x01",
                                6); // with a byte-order mark
    struct Case
    {
        std::vector<std::string> targets;
        std::vector<Offer> offers;
        std::string expected;
        bool wide;
    };
    const Case cases[] = {
        {{"TARGETS", "text/plain;charset=utf-16", "UTF8_STRING"},
         {{"text/plain;charset=utf-16", "text/plain;charset=utf-16", utf16Narrow},
          {"UTF8_STRING", "UTF8_STRING", "no"}},
         "A\xC3\xA9",
         false},
        {{"TARGETS", "TEXT/PLAIN;CHARSET=UTF-16"},
         {{"TEXT/PLAIN;CHARSET=UTF-16", "x", utf16Wide}},
         "A\xC4\x80",
         true},
        {{"image/png", "STRING", "UTF8_STRING"},
         {{"STRING", "STRING", "caf\xE9"}, {"UTF8_STRING", "UTF8_STRING", "no"}},
         "caf\xC3\xA9",
         false},
        // An atom that does not exist and a target that fails are passed over.
        {{"#999999", "text/plain;charset=utf-8", "text/plain"},
         {{"text/plain", "text/plain", std::string("plain\0", 6)}},
         "plain",
         false},
        // Without an answer to TARGETS: UTF8_STRING, then STRING.
        {{}, {{"UTF8_STRING", "UTF8_STRING", "\xE2\x82\xAC"}}, "\xE2\x82\xAC", true},
        {{"TARGETS", "UTF8_STRING"},
         {{"UTF8_STRING", "UTF8_STRING", "0123456789abc", true}},
         "0123456789abc",
         false},
        {{"TARGETS", "image/png"}, {}, "", false},
        // A surrogate pair is one character; a lone surrogate and ill-formed UTF-8 become U+FFFD.
        {{"TARGETS", "text/plain;charset=utf-16"},
         {{"text/plain;charset=utf-16", "x",
           std::string("a\0\x3D\xD8\x00\xDE"
                       "b\0",
                       8)}},
         "a\xF0\x9F\x98\x80"
         "b",
         true},
        {{"TARGETS", "text/plain;charset=utf-16"},
         {{"text/plain;charset=utf-16", "x",
           std::string("a\0\x00\xD8"
                       "b\0\x00\xDC",
                       8)}},
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD",
         true},
        {{"TARGETS", "UTF8_STRING"},
         {{"UTF8_STRING", "UTF8_STRING",
           "a\xFF"
           "b\xC0\xAF"
           "c\xE2\x82"
           "d\xED\xA0\x80"
           "e\xE2\x82"}},
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xEF\xBF\xBD"
         "c\xEF\xBF\xBD"
         "d\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "e\xEF\xBF\xBD",
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        ForeignOwner owner(c.targets, c.offers);
        ASSERT_TRUE(owner.start());
        CString text;
        CClipboard::getText(text);
        EXPECT_EQ(utf8(text), c.expected);
        EXPECT_EQ(text.isWide(), c.wide) << c.expected;
    }
}

namespace
{
std::atomic<int> g_hostErrors{0};
std::atomic<int> g_foreignErrors{0};
Display* g_hostDisplay = nullptr;
int countHostError(Display* d, XErrorEvent*)
{
    ++(d == g_hostDisplay ? g_hostErrors : g_foreignErrors);
    return 0;
}
} // namespace

TEST_F(Clipboard, TheHostsErrorHandlerKeepsItsErrorsAndGetsNoneOfOurs)
{
    g_hostDisplay = XOpenDisplay(nullptr);
    ASSERT_NE(g_hostDisplay, nullptr);
    XErrorHandler before = XSetErrorHandler(countHostError);
    auto hostError = [&]
    {
        XDestroyWindow(g_hostDisplay, Window(0x3fffff)); // no such window
        XSync(g_hostDisplay, False);
    };
    hostError();
    EXPECT_EQ(g_hostErrors, 1);
    for (int round = 0; round < 2; ++round)
    {
        // Our reader asks for the name of an atom that does not exist: a BadAtom on our connection.
        ForeignOwner owner({"#999999", "UTF8_STRING"}, {{"UTF8_STRING", "UTF8_STRING", "ok"}});
        ASSERT_TRUE(owner.start());
        EXPECT_EQ(clipboardUtf8(), "ok");
        hostError();
        EXPECT_EQ(g_hostErrors, 2 + round);
        EXPECT_EQ(g_foreignErrors, 0);
        // The host installs its handler again, after ours: ours is put back in front at the next use.
        XSetErrorHandler(countHostError);
    }
    XSetErrorHandler(before);
    XCloseDisplay(g_hostDisplay);
    g_hostDisplay = nullptr;
}

// A bounded read takes at most that many characters and stops reading there: an incremental transfer is
// not asked for its further pieces, a large property is read only as far as needed, and a character cut at
// the bound (a UTF-16 pair, a UTF-8 sequence) goes with the cut.
TEST_F(Clipboard, ABoundedReadStopsAtItsBound)
{
    std::string digits;
    for (int i = 0; i < 500; ++i)
        digits += "0123456789";
    {
        ForeignOwner owner({"UTF8_STRING"}, {{"UTF8_STRING", "UTF8_STRING", digits, true}});
        ASSERT_TRUE(owner.start());
        CString text;
        CClipboard::getText(text, 12);
        EXPECT_EQ(utf8(text), "012345678901");
        // 12 characters take at most 52 bytes: 11 pieces of 5, not the 1000 of the whole text.
        EXPECT_LE(owner.pieces(), 12);
    }
    {
        const std::string big(10 << 20, 'a');
        ForeignOwner owner({"UTF8_STRING"}, {{"UTF8_STRING", "UTF8_STRING", big}});
        ASSERT_TRUE(owner.start());
        CString text;
        CClipboard::getText(text, 300);
        EXPECT_EQ(text.length(), 300);
    }
    // Four-byte characters ("\xF0\x9F\x98\x80") and UTF-16 pairs: whole ones only.
    std::string smiles;
    std::string pairs;
    for (int i = 0; i < 10; ++i)
    {
        smiles += "\xF0\x9F\x98\x80";
        pairs += std::string("\x3D\xD8\x00\xDE", 4);
    }
    for (const Offer& offer : {Offer{"UTF8_STRING", "UTF8_STRING", smiles},
                               Offer{"text/plain;charset=utf-16", "text/plain;charset=utf-16", pairs}})
    {
        ForeignOwner owner({offer.target}, {offer});
        ASSERT_TRUE(owner.start());
        for (int bound : {1, 3, 7})
        {
            CString text;
            CClipboard::getText(text, bound);
            ASSERT_EQ(text.length(), bound) << offer.target;
            for (int i = 0; i < bound; ++i)
                EXPECT_EQ(uint32_t(text.charAt(i)), 0x1F600u) << offer.target << " " << bound;
        }
    }
}

// The product's own answer wait, against an owner that never answers: the read gives up after it. The
// transfer's wait is set far beyond, so that a read that kept waiting past its answer wait shows, however
// loaded the machine is.
TEST_F(Clipboard, AnOwnerThatNeverAnswersCostsABoundedWait)
{
    CClipboard::setWaitsForTests(0, 10 * kEventWaitMs);
    ForeignOwner owner({}, {}, true);
    ASSERT_TRUE(owner.start());
    const auto start = std::chrono::steady_clock::now();
    CString text = "stale";
    CClipboard::getText(text);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(text.isEmpty());
    // An owner that does not answer TARGETS is not asked again.
    EXPECT_EQ(owner.requests(), 1);
    EXPECT_GE(waited, std::chrono::milliseconds(CClipboard::kAnswerWaitMs));
    EXPECT_LT(waited, std::chrono::milliseconds(CClipboard::kAnswerWaitMs + kEventWaitMs));
}

// The other process of the exchange: run by the test below, skipped otherwise.
TEST_F(Clipboard, ChildProcess)
{
    if (!getenv("ZEK_CLIPBOARD_CHILD"))
        GTEST_SKIP() << "runs only as the other process of BetweenTwoProcesses";
    CClipboard::setText(fromUtf8(kFromChild));
    std::printf("owned\n");
    std::fflush(stdout);
    std::string line;
    ASSERT_TRUE(readLine(0, line, kEventWaitMs));
    ASSERT_EQ(line, "read");
    EXPECT_EQ(clipboardUtf8(), kFromParent);
    CClipboard::shutdown();
}

TEST_F(Clipboard, BetweenTwoProcesses)
{
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        setenv("ZEK_CLIPBOARD_CHILD", "1", 1);
        execl("/proc/self/exe", "clipboard-child", "--gtest_filter=Clipboard.ChildProcess",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    std::string line;
    bool owned = false;
    while (readLine(fromChild[0], line, kEventWaitMs))
    {
        if (line == "owned")
        {
            owned = true;
            break;
        }
    }
    EXPECT_TRUE(owned);
    if (owned)
    {
        EXPECT_EQ(clipboardUtf8(), kFromChild); // answered by the other process
        CClipboard::setText(fromUtf8(kFromParent));
    }
    ASSERT_EQ(write(toChild[1], "read\n", 5), 5);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(toChild[1]);
    close(fromChild[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The other process of the test below: owns the clipboard on a server of its own, which then goes away
// first; the process ends as a program does, without shutting the clipboard down. With "wait" the owner
// thread has heard of the broken connection before the exit, with "now" it is left to the exit. Skipped
// otherwise.
TEST(ClipboardServerGone, ChildProcess)
{
    const char* mode = getenv("ZEK_CLIPBOARD_LOSE_SERVER");
    if (!mode)
        GTEST_SKIP() << "runs only as the other process of TheOwnerLetsTheProcessEnd";
    // Left to the exit (held, not leaked): a frozen server would hold its own stop for good.
    static auto* own = new CTestXServer();
    ASSERT_TRUE(own->start());
    Clipboard::waitForAnswers();
    CClipboard::setText(fromUtf8(kFromChild));
    EXPECT_EQ(clipboardUtf8(), kFromChild);
    // The exit below keeps the product's own bounds.
    CClipboard::setWaitsForTests(0, 0);
    if (std::strcmp(mode, "frozen") == 0)
    {
        // A server that no longer answers but keeps its connections open (stopped, as a hung or unreachable
        // one): the only child of this thread.
        std::ifstream children("/proc/self/task/" + std::to_string(gettid()) + "/children");
        pid_t server = 0;
        ASSERT_TRUE(children >> server);
        std::printf("server-pid %d\n", int(server));
        ASSERT_EQ(kill(server, SIGSTOP), 0);
    }
    else
        own->stop();
    if (std::strcmp(mode, "wait") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("server-gone\n");
    std::fflush(stdout);
}

// A process whose X server went away while the clipboard's owner thread held its connection still ends
// promptly, whether the thread noticed before the exit or not, and so does one whose server stopped
// answering with its connections still open.
TEST(ClipboardServerGone, TheOwnerLetsTheProcessEnd)
{
    if (getenv("ZEK_CLIPBOARD_LOSE_SERVER"))
        GTEST_SKIP() << "the other process";
    for (const char* mode : {"wait", "now", "frozen"})
    {
        SCOPED_TRACE(mode);
        int fromChild[2];
        ASSERT_EQ(pipe(fromChild), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            dup2(fromChild[1], 1);
            close(fromChild[0]);
            setenv("ZEK_CLIPBOARD_LOSE_SERVER", mode, 1);
            execl("/proc/self/exe", "clipboard-server-gone",
                  "--gtest_filter=ClipboardServerGone.ChildProcess", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fromChild[1]);
        std::string line;
        bool gone = false;
        pid_t frozen = 0;
        while (!gone && readLine(fromChild[0], line, kEventWaitMs))
        {
            gone = line == "server-gone";
            if (line.rfind("server-pid ", 0) == 0)
                frozen = pid_t(std::stoi(line.substr(11)));
        }
        EXPECT_TRUE(gone);
        // Bounded: the exit takes the product's answer wait at most, far under this bound; past it the
        // process hangs and is killed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        int status = 0;
        pid_t done = 0;
        while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (done == 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        close(fromChild[0]);
        if (frozen > 0)
        {
            kill(frozen, SIGKILL);
            kill(frozen, SIGCONT);
        }
        EXPECT_EQ(done, pid) << "the process did not end within " << kEventWaitMs << " ms";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}
