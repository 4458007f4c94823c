// The desktop helpers in the harness, with the recording fakes on PATH: file dialogs (zenity), the URL
// opener (xdg-open) and the last-check date, from the open editor's tree.
#include "CAppData.h"
#include "CClassInfo.h"
#include "CFileDialog.h"
#include "CHelperProcess.h"
#include "CLastCheckDate.h"
#include "CURLOpener.h"
#include "EditorHarness.h"
#include "RecordText.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace zek::test
{
namespace
{

// Records the result events it hears: each one's arguments as text.
class CResultProbe : public CObject
{
public:
    static CObject* create() noexcept { return new CResultProbe(); }
    // Adds on-result to the events taken over from CObject; SetUp names that event when it makes
    // the probe listen, so the two strings must stay equal.
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEventWithArgs("on-result", &eventArgsThunk<CResultProbe, &CResultProbe::onResult>);
    }
    // Appends one map per delivery, so the size of results is also the number of events heard. The
    // null returned tells the sender that nothing failed.
    [[nodiscard]] virtual CErrorRecord* onResult(CEventArgs* args) noexcept
    {
        std::map<std::string, std::string> got;
        for (auto* n = args->first(); n; n = args->next(n))
        {
            CString value;
            // A string argument is taken as it is and an integer in decimal, so a count of 2
            // compares as "2". An argument that reads as neither is still recorded, with an empty
            // text.
            if (const CString* s = n->value.readString())
                value = *s;
            else
            {
                int32_t i = 0;
                if (n->value.readInt(i))
                    value = CString::fromInt(i);
            }
            got[text(n->key)] = text(value);
        }
        results.push_back(got);
        return nullptr;
    }
    std::vector<std::map<std::string, std::string>> results;
};

// The table is passed without a length, so the row of nulls has to stay last.
const CCreatorEntry kProbeCreators[] = {
    {"test:result-probe", &CResultProbe::create, &CResultProbe::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// Fixture with an open editor and a probe in its tree. A request goes through show(), the main
// loop starts the fake, and the fake's reply comes back as an event on owner, which the probe
// records. Expectations on a result therefore hold only after the loop has run.
class HelpersTest : public EditorHarness
{
protected:
    void SetUp() override
    {
        EditorHarness::SetUp();
        static std::once_flag once;
        // SetUp runs for every test but the creators need registering once per process. This must
        // come before addChild below, which makes the probe by its registered name.
        std::call_once(once, [] { freeError(creators::registerTable(kProbeCreators)); });
        editor = open();
        ASSERT_TRUE(editor->isOpen());
        ui = editor->uiRoot()->findObject(CString("ui"));
        ASSERT_NE(ui, nullptr);
        CObject* made = nullptr;
        ASSERT_EQ(ui->addChild(made, CString("test:result-probe"), CString("probe"), true), nullptr);
        // The static cast rests on kProbeCreators mapping this name to CResultProbe::create.
        probe = static_cast<CResultProbe*>(made);
        owner = editor->uiRoot()->findObject(CString("ui.main-window"));
        // The event heard here is the one request() puts in resultEvent. With different names the
        // dialogs would still run, but results would stay empty.
        probe->listenObject(owner->getFullName(), CString("on-bank-load"), CString("on-result"));
        // The fakes are steered through the environment, which outlives a test, so each test
        // starts and ends with these variables removed.
        unsetenv("ZEK_FAKE_REPLY");
        unsetenv("ZEK_FAKE_STATUS");
        unsetenv("ZEK_FAKE_SLEEP_MS");
    }
    void TearDown() override
    {
        // The dialog is one instance for the whole process. It is closed while the editor still
        // exists, so nothing open is carried into the next test.
        CFileDialog::instance().close();
        unsetenv("ZEK_FAKE_REPLY");
        unsetenv("ZEK_FAKE_STATUS");
        unsetenv("ZEK_FAKE_SLEEP_MS");
        EditorHarness::TearDown();
    }
    static std::unique_ptr<CFileDialogRequest> request(int32_t mode)
    {
        auto r = std::make_unique<CFileDialogRequest>();
        r->mode = mode;
        r->resultEvent = CString("on-bank-load");
        // The key is the extension and the value its label: this entry reaches zenity as
        // "Compressed bank files | *.cbf".
        r->filters.findOrInsert(CString("cbf"))->value = CString("Compressed bank files");
        return r;
    }
    // Shows the request with the fake answering reply (exit status status) and runs until the dialog has
    // gone; the fake's record.
    std::string run(const CFileDialogRequest& r, const char* reply, int status = 0)
    {
        // Emptied first, so that the text returned covers this one show and not an earlier call.
        clearFakeLog();
        setenv("ZEK_FAKE_REPLY", reply, 1);
        setenv("ZEK_FAKE_STATUS", std::to_string(status).c_str(), 1);
        const std::string shown = firstLine(CFileDialog::instance().show(owner, r));
        EXPECT_EQ(shown, "");
        // show() only queues the request; the helper runs and answers while the loop turns. An
        // openId of 0 means that no dialog is left.
        EXPECT_TRUE(runUntil([] { return CFileDialog::instance().openId() == 0; }));
        runFor(50); // the bridged result
        return fakeLog();
    }
    // Reads an item's text by skipping the four bytes that precede it: 19 bytes give the 15
    // characters of "/Users/u/Banks/". Four bytes or fewer give an empty string.
    static std::string stored(CAppData* store, const char* item)
    {
        CBuffer<uint8_t> bytes;
        store->readData(CString(item), bytes, kAppDataTagData, true);
        return bytes.capacity() > 4 ? std::string(reinterpret_cast<const char*>(bytes.data()) + 4,
                                                  size_t(bytes.capacity() - 4))
                                    : std::string();
    }

    // These four point into the editor made by SetUp. After editors.clear() they dangle, so a test
    // that opens another editor has to look its objects up again from that one.
    HarnessEditor* editor = nullptr;
    CObject* ui = nullptr;
    CObject* owner = nullptr;
    CResultProbe* probe = nullptr;
};

TEST_F(HelpersTest, ALoadChoiceReachesTheOwnersListenersAndIsRemembered)
{
    auto held = request(CFileDialogRequest::kOpen);
    CFileDialogRequest& r = *held;
    r.folderKey = CString("defpath-bank");
    const std::string log = run(r, "/Users/u/Banks/x.cbf\n");
    EXPECT_NE(log.find("call zenity\narg --file-selection\n"), std::string::npos) << log;
    EXPECT_NE(log.find("arg --file-filter=Compressed bank files | *.cbf\n"), std::string::npos) << log;
    // The helper may hold only the three standard descriptors; any further number here would be
    // one leaked from the host process.
    EXPECT_NE(log.find("fds 0,1,2\n"), std::string::npos) << log;
    ASSERT_EQ(probe->results.size(), 1u);
    // The reply is split after its last slash: the folder keeps the slash and the rest is the file
    // name.
    EXPECT_EQ(probe->results[0]["path"], "/Users/u/Banks/");
    EXPECT_EQ(probe->results[0]["filename"], "x.cbf");
    EXPECT_EQ(stored(appDataLocal(), "defpath-bank"), "/Users/u/Banks/");
    // The remembered folder starts the next panel.
    const std::string next = run(r, "/Users/u/Banks/y.cbf\n");
    EXPECT_NE(next.find("arg --filename=/Users/u/Banks/\n"), std::string::npos) << next;
    EXPECT_EQ(probe->results.size(), 2u);
}

TEST_F(HelpersTest, SaveNamesFoldersAndLists)
{
    // Each row is a mode, a reply and the arguments it must give. In mode 1 a name without an
    // extension gets the default one: "preset" becomes "preset.cpf", and "preset." becomes
    // "preset..cpf" because nothing follows its dot, while "x.cbf" stays. A multiple choice uses
    // count and numbered keys even for one file. Mode 2 gives the whole path and no file name.
    struct Case
    {
        int32_t mode;
        bool multi;
        const char* name;
        const char* reply;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {1, false, "", "/d/preset\n", {{"path", "/d/"}, {"filename", "preset.cpf"}}},
        {1, false, "", "/d/preset.\n", {{"path", "/d/"}, {"filename", "preset..cpf"}}},
        {1, false, "", "/d/x.cbf\n", {{"path", "/d/"}, {"filename", "x.cbf"}}},
        {0,
         true,
         "",
         "/d/a.cbf\n/d/b.cbf\n",
         {{"path", "/d/"}, {"count", "2"}, {"0", "a.cbf"}, {"1", "b.cbf"}}},
        {0, true, "", "/d/a.cbf\n", {{"path", "/d/"}, {"count", "1"}, {"0", "a.cbf"}}},
        {2, false, "", "/Users/u/Presets\n", {{"path", "/Users/u/Presets"}, {"filename", ""}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reply);
        auto held = request(c.mode);
        CFileDialogRequest& r = *held;
        r.multiSelect = c.multi;
        r.defaultExtension = CString("cpf");
        // The probe serves all rows, so it is emptied for the count below to mean this row alone.
        probe->results.clear();
        run(r, c.reply);
        ASSERT_EQ(probe->results.size(), 1u);
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(probe->results[0][key], value) << key;
    }
}

// A save name loses the characters a file name must not have; whatever it holds reaches the helper as one
// argument, never read by a shell.
TEST_F(HelpersTest, NamesReachTheHelperAsOneArgument)
{
    auto held = request(CFileDialogRequest::kSave);
    CFileDialogRequest& r = *held;
    r.fileName = CString("a/b*c?");
    std::string log = run(r, "", 1);
    // Each of the slash, the asterisk and the question mark turns into a space, the last one
    // included, so the name ends in a space.
    EXPECT_NE(log.find("arg --filename=a b c \n"), std::string::npos) << log;
    // An open panel keeps the name as it is: quotes, ";" and "$(...)" arrive untouched, in one argument.
    r.mode = CFileDialogRequest::kOpen;
    // A shell would split this at the spaces and run the parts in "$(...)" and backquotes; the
    // expected record has it whole on a single arg line.
    r.fileName = CString("it's \"x\"; $(touch /tmp/zek-pwned) `y` & z");
    log = run(r, "", 1);
    EXPECT_NE(log.find("arg --filename=it's \"x\"; $(touch /tmp/zek-pwned) `y` & z\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("fds 0,1,2\n"), std::string::npos) << log;
    EXPECT_TRUE(probe->results.empty()); // cancelled
}

TEST_F(HelpersTest, CancelMissingHelperSecondShowAndInvalidMode)
{
    // Cancel: nothing sent, the ids go on.
    const int32_t before = CFileDialog::instance().openId();
    EXPECT_EQ(before, 0);
    // The fake prints a path and also exits with 1: the exit status decides, and the printed path
    // is dropped.
    run(*request(CFileDialogRequest::kOpen), "/d/x.cbf\n", 1);
    EXPECT_TRUE(probe->results.empty());

    // A second show while one is open.
    setenv("ZEK_FAKE_SLEEP_MS", "3000", 1);
    // The fake sleeps for three seconds and the loop does not run between the two calls, so the
    // first dialog is certainly still open at the second.
    ASSERT_EQ(firstLine(CFileDialog::instance().show(owner, *request(CFileDialogRequest::kOpen))), "");
    EXPECT_EQ(firstLine(CFileDialog::instance().show(owner, *request(CFileDialogRequest::kOpen))),
              "A file dialog is already open.");
    // Without this the next show would be refused as a second one and never get as far as looking
    // for a helper.
    CFileDialog::instance().close();
    unsetenv("ZEK_FAKE_SLEEP_MS");

    // No helper on PATH.
    hideFakeHelpers(true);
    EXPECT_EQ(firstLine(CFileDialog::instance().show(owner, *request(CFileDialogRequest::kOpen))),
              "No file dialog program found (install zenity or kdialog).");
    // With the fakes found again, the empty fake log below shows that the invalid mode started no
    // helper, not that none was there.
    hideFakeHelpers(false);

    // An invalid mode: logged when its turn comes, and the entry goes.
    clearFakeLog();
    // show() accepts mode 7 because the mode is looked at later, from the loop; the error can then
    // only be found in the console log.
    ASSERT_EQ(firstLine(CFileDialog::instance().show(owner, *request(7))), "");
    EXPECT_TRUE(runUntil([] { return CFileDialog::instance().openId() == 0; }));
    EXPECT_EQ(fakeLog(), "");
    EXPECT_NE(consoleLog().find("Invalid file dialog mode."), std::string::npos);
    EXPECT_NE(consoleLog().find("Sources/UI/CFileDialog( 703 )"), std::string::npos);

    // A remembered folder that cannot be read: the show fails under its fixed location, and no panel opens.
    CBuffer<uint8_t> spoilt;
    ASSERT_TRUE(spoilt.setCapacity(2));
    spoilt.data()[0] = spoilt.data()[1] = 0xFF;
    ASSERT_TRUE(appDataLocal()->writeData(CString("defpath-spoilt"), spoilt, nullptr, kAppDataTagData));
    auto held = request(CFileDialogRequest::kOpen);
    held->folderKey = CString("defpath-spoilt");
    const std::vector<std::string> lines = takeLines(CFileDialog::instance().show(owner, *held));
    ASSERT_FALSE(lines.empty());
    // The location is the last line of an error record, after its message lines.
    EXPECT_EQ(lines.back(), "Sources/UI/CFileDialog( 181 )");
    EXPECT_EQ(CFileDialog::instance().openId(), 0);
}

// Closing the editor ends a helper its tree started.
TEST_F(HelpersTest, RemovalEndsARunningHelper)
{
    // Ten seconds keep the helper alive through the checks, so it stops running because the editor
    // goes and not because it has finished.
    setenv("ZEK_FAKE_SLEEP_MS", "10000", 1);
    ASSERT_EQ(firstLine(CFileDialog::instance().show(owner, *request(CFileDialogRequest::kOpen))), "");
    // The dialog counts as open before its process exists, so the test waits for the process
    // itself; otherwise there would be nothing to end.
    ASSERT_TRUE(runUntil([] { return CFileDialog::instance().isHelperRunning(); }));
    editors.clear();
    EXPECT_EQ(CFileDialog::instance().openId(), 0);
    EXPECT_FALSE(CFileDialog::instance().isHelperRunning());
    HarnessEditor* again = open(); // its loop reaps the ended helper
    ASSERT_TRUE(again->isOpen());
    EXPECT_TRUE(runUntil([] { return CHelperProcess::pendingReaps() == 0; }));
}

TEST_F(HelpersTest, TheURLOpenerHandsWebAddressesToXdgOpenAsOneArgument)
{
    auto* opener = dynamic_cast<CURLOpener*>(
        editor->uiRoot()->findObject(CString("ui.main-window.last-check.url-opener")));
    ASSERT_NE(opener, nullptr);
    // Sets the address, fires the event and waits for the helper to end. For a refused address no
    // helper starts, so the wait is over at once and the log stays empty. The assertions leave
    // only this lambda, not the test.
    auto openUrl = [&](const char* url)
    {
        clearFakeLog();
        ASSERT_EQ(opener->setAttrFromLiteralText(CString("url"), CString(url), false), nullptr);
        ASSERT_EQ(opener->runEventNoArgs(CString("open-url")), nullptr);
        runUntil([&] { return !opener->helper().isRunning(); });
        runFor(30);
    };
    openUrl("https://x/a b?c=1&d=2");
    // The space is encoded as %20, while the characters that give the query its meaning pass
    // unchanged.
    EXPECT_EQ(fakeLog(), "call xdg-open\narg https://x/a%20b?c=1&d=2\nfds 0,1,2\nend\n");
    // The scheme is matched without regard to case, and the address is handed on in the case it
    // was given.
    openUrl("HTTP://example.org/");
    EXPECT_EQ(fakeLog(), "call xdg-open\narg HTTP://example.org/\nfds 0,1,2\nend\n");
    // Refused are schemes other than http and https, a line break inside an otherwise valid
    // address, and an empty text.
    for (const char* refused :
         {"file:///etc/passwd", "javascript:alert(1)", "https://x/\nrm -rf", "ftp://x/", ""})
    {
        SCOPED_TRACE(refused);
        openUrl(refused);
        EXPECT_EQ(fakeLog(), "");
    }
}

// Noon on 5 March 2025 in local time. Years count from 1900 and months from 0, so 2 is March; -1
// leaves daylight saving for mktime to work out.
time_t fixedClock()
{
    struct tm t
    {
    };
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
}

TEST_F(HelpersTest, TheLastCheckDateRecordsTodayAndOpensThePage)
{
    auto* date =
        dynamic_cast<CLastCheckDate*>(editor->uiRoot()->findObject(CString("ui.main-window.last-check")));
    ASSERT_NE(date, nullptr);
    // The clock is set for the whole class, not for this object, so it has to be put back to null
    // further down.
    CLastCheckDate::setClock(&fixedClock);
    clearFakeLog();
    // One event does three things checked below: it changes the title, stores the date and opens
    // the page, the last of which needs the loop to run.
    ASSERT_EQ(date->runEventNoArgs(CString("check")), nullptr);
    EXPECT_EQ(text(date->getAttrString("title")), "(last checked on Mar 5, 2025)");
    CString stored;
    CAppData::getString(stored, appDataGlobal(), CString("last-check-date"), CString::empty);
    EXPECT_EQ(text(stored), "Mar 5, 2025");
    EXPECT_TRUE(runUntil([&] { return fakeLog().find("call xdg-open") != std::string::npos; }));
    EXPECT_NE(fakeLog().find("arg https://www.zekoran.com/updates/lmn-226\n"), std::string::npos);
    CLastCheckDate::setClock(nullptr);

    // The next editor shows the stored date from the start.
    editors.clear();
    HarnessEditor* next = open();
    ASSERT_TRUE(next->isOpen());
    auto* shown =
        dynamic_cast<CLastCheckDate*>(next->uiRoot()->findObject(CString("ui.main-window.last-check")));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(text(shown->getAttrString("title")), "(last checked on Mar 5, 2025)");
    // The global store outlives the editor, so the date is emptied to keep it from showing in the
    // editors of later tests.
    CAppData::setString(appDataGlobal(), CString("last-check-date"), CString(), nullptr);
}

} // namespace
} // namespace zek::test
