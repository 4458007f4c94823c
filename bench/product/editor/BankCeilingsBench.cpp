// Bank and preset files at the readers' ceilings, and one step past each, loaded through the preset manager's
// Load handlers in the product's editor (the harness: a private Xvfb, 100 %), the preset manager opened by a
// click on the main window's button. Each file is made by the run from its recipe, the real entries taken
// from the product's own preset (the first program of its factory bank).
//
// Each case runs its load as the file dialog's answer does ("perform-bank-load", "perform-preset-load" with
// the chosen path; a preset goes to the Session Bank's program, as with the Session Bank selected), then
// turns the main loop in 5 ms slices until a bank file read on its thread went in, and for 300 ms more. A
// bank that loaded is then switched away from (to the Session Bank) and back, its preset list scrolled to the
// end and its last preset deleted; then the bank is deleted. Counters (milliseconds): "load" (the longest of
// the load handler and the turns after it), "switch_away", "switch_back", "scroll_end", "delete_preset" (each
// the longest of its handler and the turns after it); "memory_added_kB" (the peak resident memory over the
// load less what was resident before), "raw_kB" (the file's stream form), "loaded" (1: the bank or preset was
// taken, 0: refused), "presets_shown". Each case also prints its outcome and the message window's text (a
// refusal's reason) on one line. Target: every figure under 250 ms.
//
// Then two stored lists of many banks (kLists), written as another process would, each loaded, edited and
// refused in: see listCase. The run fails when a file's outcome or a refusal's reason is not the ceiling's,
// when an edit leaves the list other than made, when memory grows across the edits, and when a figure is past
// the target (printed only, in the test suite's once-through run with ZEK_BENCH_QUICK).
#include "CAppData.h"
#include "CAttrMap.h"
#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CDynList.h"
#include "CPresetManager.h"
#include "CTextView.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "FolderLockHolder.h"
#include "PresetBankList.h"
#include "RecordText.h"
#include "TestXTools.h"

#include "../HostileFiles.h"
#include "ProcessMemory.h"
#include "RigRun.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The screen's capture, with the Xlib macros: last.
#include "TestXServer.h"

namespace zek::test
{
namespace
{

using bench::hostile::Bytes;
using bench::hostile::putI32;
using bench::hostile::putText;

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The first object of that name below from, depth first.
CObject* findNamed(CObject* from, const std::string& name)
{
    for (int i = 0; i < from->childCount(); ++i)
    {
        CObject* c = from->childAt(i);
        const std::string full = text(c->getFullName());
        if (full.size() > name.size() &&
            full.compare(full.size() - name.size() - 1, std::string::npos, "." + name) == 0)
            return c;
        if (CObject* below = findNamed(c, name))
            return below;
    }
    return nullptr;
}

// --- the recipes

// One entry of a preset's stream form: its key and data.
struct Entry
{
    std::string key;
    Bytes data;
};

// The product's own preset: the entries of the factory bank's first program.
std::vector<Entry> productEntries()
{
    std::vector<Entry> out;
    CAudioPresetBank factory;
    if (CErrorRecord* err = factory.loadFromResource(CString("FactoryROM.cbf")))
    {
        freeError(err);
        return out;
    }
    if (factory.count() == 0)
        return out;
    for (auto it = factory.presets[0]->entries.begin(); it != factory.presets[0]->entries.end(); ++it)
        out.push_back({text(it->key), Bytes(it->value.data(), it->value.data() + it->value.capacity())});
    return out;
}

void putPreset(Bytes& raw, const std::string& name, const std::vector<Entry>& entries)
{
    putText(raw, name);
    putI32(raw, int32_t(entries.size()));
    for (const Entry& e : entries)
    {
        putText(raw, e.key);
        putI32(raw, int32_t(e.data.size()));
        raw.insert(raw.end(), e.data.begin(), e.data.end());
    }
}

// A bank's stream form: the presets made by preset(i) for i < count.
template<class F>
Bytes bankForm(int32_t count, F preset)
{
    Bytes raw;
    putText(raw, "Ceiling");
    putI32(raw, count);
    for (int32_t i = 0; i < count; ++i)
        preset(raw, i);
    return raw;
}

std::string presetName(int32_t i)
{
    return "1565:Preset " + std::to_string(i);
}

// The product's keys with empty data, cycled to n entries in ascending order of their keys (a key past the
// product's twenty gets a numbered tail).
std::vector<Entry> emptyEntries(const std::vector<Entry>& product, int32_t n)
{
    std::vector<Entry> out;
    for (int32_t i = 0; i < n; ++i)
    {
        const size_t k = size_t(i) % product.size();
        std::string key = product[k].key;
        if (i >= int32_t(product.size()))
        {
            key.push_back('.');
            key.append(std::to_string(i / int32_t(product.size())));
        }
        out.push_back({key, {}});
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return out;
}

struct Recipe
{
    const char* name;
    bool bank;
    // The stream form (bank or preset) of the file; the id of its block follows bank.
    Bytes (*raw)(const std::vector<Entry>& product);
    // A block that claims one raw byte past the ceiling (made without its bytes), in place of raw.
    bool pastRawCeiling = false;
    // The start of the refusal's reason, the ceiling met; null: taken.
    const char* refusal = nullptr;
};

// As many presets as a bank holds, each of the entries of the product's largest preset (the product's keys,
// data empty): the bank's entry ceiling; extra entries more in the last preset.
Bytes entryCeilingBank(const std::vector<Entry>& product, int32_t extra)
{
    const std::vector<Entry> largest = emptyEntries(product, kProductPresetEntries);
    const int32_t presets = kMaxBankEntries / kProductPresetEntries;
    return bankForm(presets,
                    [&](Bytes& raw, int32_t i)
                    {
                        if (i < presets - 1 || extra == 0)
                            putPreset(raw, presetName(i), largest);
                        else
                            putPreset(raw, presetName(i),
                                      emptyEntries(product, kProductPresetEntries + extra));
                    });
}

// The product's preset as many times as a bank holds less one, then one preset whose single entry fills the
// raw block to its ceiling less 4 KiB.
Bytes rawCeilingBank(const std::vector<Entry>& product)
{
    const int32_t copies = kMaxBankPresets - 1;
    // The count holds the filler preset, appended once the size of the others is known.
    Bytes raw = bankForm(copies + 1,
                         [&](Bytes& b, int32_t i)
                         {
                             if (i < copies)
                                 putPreset(b, presetName(i), product);
                         });
    const int64_t fill = int64_t(kMaxBankBytes) - 4096 - int64_t(raw.size()) - 64;
    putPreset(raw, "1565:Filler", {{product[0].key, Bytes(size_t(std::max<int64_t>(fill, 0)), 0x5a)}});
    return raw;
}

Bytes namesBank(int32_t count)
{
    return bankForm(count, [](Bytes& raw, int32_t i) { putPreset(raw, presetName(i), {}); });
}

// A preset of n entries: 4,096 names no parameter has (along a real parameter's path, data empty), the rest
// the product's keys, each repeated, the last of each with the product's data (a repeated key keeps its
// last).
Bytes entriesPreset(const std::vector<Entry>& product, int32_t n)
{
    std::vector<Entry> entries;
    const int32_t real = n - 4096;
    for (int32_t i = 0; i < real; ++i)
    {
        const Entry& e = product[size_t(i) % product.size()];
        entries.push_back({e.key, i + int32_t(product.size()) >= real ? e.data : Bytes()});
    }
    for (int32_t i = 0; i < 4096; ++i)
        entries.push_back({product[0].key + ".unknown." + std::to_string(100000 + i), {}});
    // In key order; the repeats of a key keep their order, so that the one with data comes last.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    Bytes raw;
    putPreset(raw, "1565:Entries", entries);
    return raw;
}

// The product's twenty entries and 4,096 unknown names, each a long path along a real parameter's
// (`<key>.a.a.…`), filling the raw block to its ceiling less 2 KiB.
Bytes rawCeilingPreset(const std::vector<Entry>& product)
{
    std::vector<Entry> entries = product;
    size_t used = 64;
    for (const Entry& e : product)
        used += 8 + e.key.size() + e.data.size();
    const size_t each = (size_t(kMaxPresetBytes) - 2048 - used) / 4096 - 8 - 8;
    for (int32_t i = 0; i < 4096; ++i)
    {
        std::string key = product[0].key + "." + std::to_string(100000 + i);
        while (key.size() + 2 <= each)
            key += ".a";
        entries.push_back({key, {}});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    Bytes raw;
    putPreset(raw, "1565:Long names", entries);
    return raw;
}

constexpr const char* kBankPresets = "A bank holds at most 4,096 presets;";

const Recipe kRecipes[] = {
    {"bank_entries_ceiling", true, [](const std::vector<Entry>& p) { return entryCeilingBank(p, 0); }},
    {"bank_entries_past", true, [](const std::vector<Entry>& p) { return entryCeilingBank(p, 1); }, false,
     "A bank holds at most 131,072 entries in all its presets;"},
    {"bank_raw_ceiling", true, rawCeilingBank},
    {"bank_raw_past", true, nullptr, true, "A bank holds at most 14,680,064 bytes unpacked;"},
    {"bank_presets_ceiling", true, [](const std::vector<Entry>&) { return namesBank(kMaxBankPresets); }},
    {"bank_presets_past", true, [](const std::vector<Entry>&) { return namesBank(kMaxBankPresets + 1); },
     false, kBankPresets},
    {"bank_names_100k", true, [](const std::vector<Entry>&) { return namesBank(100000); }, false,
     kBankPresets},
    {"bank_names_262144", true, [](const std::vector<Entry>&) { return namesBank(262144); }, false,
     kBankPresets},
    {"preset_entries_ceiling", false,
     [](const std::vector<Entry>& p) { return entriesPreset(p, kMaxPresetEntries); }},
    {"preset_entries_past", false,
     [](const std::vector<Entry>& p) { return entriesPreset(p, kMaxPresetEntries + 1); }, false,
     "A preset holds at most 16,384 entries;"},
    {"preset_raw_ceiling", false, rawCeilingPreset},
    {"preset_raw_past", false, nullptr, true, "A preset holds at most 1,048,576 bytes unpacked;"},
};

// --- the stored lists of many banks

// A stored list's stream form: count banks, bank b made by bank(raw, b).
template<class F>
Bytes listForm(int32_t count, F bank)
{
    Bytes raw;
    putI32(raw, count);
    for (int32_t b = 0; b < count; ++b)
        bank(raw, b);
    return raw;
}

struct ListRecipe
{
    const char* name;
    int32_t banks;
    // The presets of each bank and the entries of each preset.
    int32_t presets;
    bool oneEntry; // each preset holds the product's first entry, else all of the product's
    // An Add of a preset into the last bank is refused with the list's ceiling (a list past it may not
    // grow), else taken.
    bool addRefused;
    // The list fills its ceiling (less kCeilingRoom): banks of the product's presets, as many as a bank
    // holds, each bank as full as the ceiling lets the same count of presets be (banks and presets are
    // worked out from the product's preset); the steps at the ceiling follow (ceilingSteps).
    bool atCeiling = false;
};

// Room left below the list's ceiling for the edits of the steps at the ceiling (new banks, their names).
constexpr int64_t kCeilingRoom = 64 * 1024;

// Two banks of 819 of the product's presets of twenty entries (some 3 MB: a common user's list), twenty such
// banks (16,384 entries each), a hundred full banks of small presets (a name and the product's first entry)
// and the product's own presets at the list's ceiling. The second and third lie past the ceiling: lists an
// earlier version wrote, which still read and may be made smaller (the deletes), never larger (the Add).
const ListRecipe kLists[] = {
    {"list_2_banks_16384_entries", 2, 16384 / 20, false, false},
    {"list_20_banks_16384_entries", 20, 16384 / 20, false, true},
    {"list_100_banks_4096_presets", 100, kMaxBankPresets, true, true},
    {"list_at_ceiling", 0, 0, false, false, true},
};

// The banks and presets of a list at the ceiling, from the size of one of the product's presets.
ListRecipe ceilingShape(const ListRecipe& recipe, const std::vector<Entry>& product)
{
    Bytes one;
    putPreset(one, presetName(kMaxBankPresets - 1), product);
    const int64_t room = int64_t(kMaxBankListBytes) - kCeilingRoom - 4;
    const int64_t fullBank = 64 + int64_t(kMaxBankPresets) * int64_t(one.size());
    ListRecipe shaped = recipe;
    shaped.banks = int32_t((room + fullBank - 1) / fullBank);
    shaped.presets =
        int32_t(std::min<int64_t>(kMaxBankPresets, (room / shaped.banks - 64) / int64_t(one.size())));
    return shaped;
}

Bytes listBytes(const ListRecipe& recipe, const std::vector<Entry>& product)
{
    const std::vector<Entry> small = {product[0]};
    return listForm(recipe.banks,
                    [&](Bytes& raw, int32_t b)
                    {
                        putText(raw, "Many " + std::to_string(b + 1));
                        putI32(raw, recipe.presets);
                        for (int32_t i = 0; i < recipe.presets; ++i)
                            putPreset(raw, presetName(i), recipe.oneEntry ? small : product);
                    });
}

// The names of the banks stored now (read from the item's file).
std::vector<std::string> storedBankNames()
{
    CBuffer<uint8_t> stored;
    appDataLocal()->readData(CString("shared-banks"), stored, kAppDataTagList, true);
    CArray<CAudioPresetBank*> banks;
    freeError(readBankList(stored, banks));
    std::vector<std::string> out;
    for (const CAudioPresetBank* bank : banks)
        out.push_back(text(bank->name));
    destroyBanks(banks);
    return out;
}

bool holds(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Another host's edit of the list: one bank added under the folder's lock, as a store's edit makes it. The
// lock's holding is said on ready (one byte) once the edit has the list.
class PeerAdd final : public CAppDataEdit
{
public:
    explicit PeerAdd(int ready) : m_ready(ready) {}
    CErrorRecord* apply(CBuffer<uint8_t>& bytes, CAppDataRead, bool&) noexcept override
    {
        const char token = 1;
        (void)!write(m_ready, &token, 1);
        Bytes raw(bytes.data(), bytes.data() + bytes.capacity());
        if (raw.size() < 4)
            raw.assign(4, 0);
        int32_t count = int32_t(uint32_t(raw[0]) | uint32_t(raw[1]) << 8 | uint32_t(raw[2]) << 16 |
                                uint32_t(raw[3]) << 24);
        Bytes head;
        putI32(head, count + 1);
        std::copy(head.begin(), head.end(), raw.begin());
        putText(raw, "Other host");
        putI32(raw, 0);
        CBuffer<uint8_t> out;
        if (!out.setCapacity(int32_t(raw.size())))
            _exit(3);
        std::copy(raw.begin(), raw.end(), out.data());
        bytes = std::move(out);
        return nullptr;
    }

private:
    int m_ready;
};

// --- the rig

class CeilingsRig : public EditorHarness
{
public:
    void TestBody() override {}

    bool start()
    {
        SetUpTestSuite();
        SetUp();
        editor = open();
        if (!editor || !editor->isOpen())
            return false;
        button = dynamic_cast<CView*>(
            findNamed(editor->uiRoot()->findObject(CString("ui.main-window")), "button-preset-manager"));
        if (!button || !clickCentre(button))
            return false;
        runUntil([&] { return (manager = newestManager(button)) != nullptr; }, 5000);
        if (!manager)
            return false;
        runFor(200);
        product = productEntries();
        return findLists() && !product.empty();
    }
    // Closes the manager and opens it again by its button: the longest turn of the main loop from the click
    // until the new manager shows bankCount user banks, and in the 300 ms after (-1: it did not open).
    double reopen(int32_t bankCount)
    {
        freeError(manager->runEventNoArgs(CString("close-window")));
        manager = nullptr;
        runUntil([&] { return !anyManager(button); }, 5000);
        if (anyManager(button) || !clickCentre(button))
            return -1.0;
        double longest = 0.0;
        bool pictured = false;
        const auto t0 = std::chrono::steady_clock::now();
        while (msSince(t0) < 20000)
        {
            longest = std::max(longest, longestTurn(5));
            manager = newestManager(button);
            if (manager && !pictured)
            {
                // What the user sees at the window's first paint.
                this->shot("manager_opened_" + std::to_string(bankCount));
                pictured = true;
            }
            if (manager && manager->banks().count() == bankCount)
                break;
        }
        if (!manager || !findLists())
            return -1.0;
        return std::max(longest, longestTurn(300));
    }
    // Opens the manager of editor e by its button (the rig's editor, button and manager become e's): the
    // longest turn from the click until the manager has painted (-1: it did not open).
    double openManagerOf(HarnessEditor* e)
    {
        editor = e;
        manager = nullptr;
        button = dynamic_cast<CView*>(
            findNamed(editor->uiRoot()->findObject(CString("ui.main-window")), "button-preset-manager"));
        if (!button || !newClickSequence() || !clickCentre(button))
            return -1.0;
        double longest = 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        while (!manager && msSince(t0) < 20000)
        {
            longest = std::max(longest, longestTurn(5));
            manager = newestManager(button);
        }
        return manager && findLists() ? longest : -1.0;
    }
    // Closes the manager and clicks its button again: the new manager as soon as it has painted (its list
    // may still be read), and the longest turn until then in turns (null: it did not open).
    CPresetManager* clickOpen(double& turns)
    {
        freeError(manager->runEventNoArgs(CString("close-window")));
        manager = nullptr;
        runUntil([&] { return !anyManager(button); }, 5000);
        turns = openManagerOf(editor);
        return turns < 0.0 ? nullptr : manager;
    }
    // A new instance (initialize timed: initializeMs), not opened.
    HarnessEditor* newInstance(double& initializeMs)
    {
        const auto t0 = std::chrono::steady_clock::now();
        editors.push_back(std::make_unique<HarnessEditor>(host));
        initializeMs = msSince(t0);
        return editors.back().get();
    }
    // Opens e's editor: the longest of the open call and the turns until its window has painted.
    double openEditor(HarnessEditor* e)
    {
        const auto t0 = std::chrono::steady_clock::now();
        if (!e->open())
            return -1.0;
        double longest = msSince(t0);
        const auto t1 = std::chrono::steady_clock::now();
        while (msSince(t1) < 20000)
        {
            CWindowRenderer* r = e->renderer();
            if (r && r->paintCount() > 0)
                break;
            longest = std::max(longest, longestTurn(5));
        }
        return longest;
    }
    // Types name into the bank list's name box once it is there (the longest turn meanwhile into turns);
    // false when no box opened.
    bool typeBankName(const std::string& name, double& turns)
    {
        const CString box(".temp-editbox.readout");
        const auto t0 = std::chrono::steady_clock::now();
        while (!banks->findObject(box) && msSince(t0) < 20000)
            turns = std::max(turns, longestTurn(5));
        if (!banks->findObject(box))
            return false;
        return xdotool("key --clearmodifiers ctrl+a") && xdotool("type --delay 20 -- '" + name + "'") &&
               xdotool("key --clearmodifiers Return");
    }
    // Turns the loop until done() (20 s at most) and 300 ms more: the longest turn into turns.
    template<class F>
    bool settle(F done, double& turns)
    {
        const auto t0 = std::chrono::steady_clock::now();
        while (!done() && msSince(t0) < 20000)
            turns = std::max(turns, longestTurn(20));
        turns = std::max(turns, longestTurn(300));
        return done();
    }
    void stop()
    {
        std::filesystem::remove(folder + file);
        TearDown();
        TearDownTestSuite();
    }

    // The runs of the main loop over ms milliseconds: the longest, in milliseconds.
    double longestTurn(int ms)
    {
        double longest = 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        while (msSince(t0) < ms)
        {
            const auto t1 = std::chrono::steady_clock::now();
            runFor(5);
            longest = std::max(longest, msSince(t1));
        }
        return longest;
    }
    // f's own time or the longest turn of the loop until a bank file read on its thread went in and the
    // manager's requests and changes ended, and in the 300 ms after, whichever is longer; cpuMs: the
    // processor time this thread spent in them (what the machine's load does not stretch).
    template<class F>
    double turnOf(F f)
    {
        const double cpu0 = threadCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double own = msSince(t0);
        double longest = own;
        // Until a bank file read on its thread went in, the registry answered, the store's worker saved the
        // change (its end comes to the window in a turn of its own) and a list read again went in.
        while ((manager->isLoadingBankFile() || manager->requestCount() > 0 ||
                manager->pendingEditCount() > 0 || manager->isLoadingBanks()) &&
               msSince(t0) < 20000)
            longest = std::max(longest, longestTurn(20));
        longest = std::max(longest, longestTurn(300));
        cpuMs = threadCpuMs() - cpu0;
        return longest;
    }
    static double threadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    double cpuMs = 0.0;
    bool selectBank(int32_t paragraph)
    {
        (void)banks->wrapper()->setSelectedParagraph(paragraph);
        return errText(banks->fireEventNoArgs(CString("selected-paragraph-changed"))).empty();
    }
    bool selectPreset(int32_t paragraph)
    {
        (void)presets->wrapper()->setSelectedParagraph(paragraph);
        return errText(presets->fireEventNoArgs(CString("selected-paragraph-changed"))).empty();
    }
    bool writeFile(const Bytes& bytes)
    {
        FILE* f = std::fopen((folder + file).c_str(), "wb");
        if (!f)
            return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && written;
    }
    // What the screen shows, as a PNG at path (ZEK_BENCH_SHOTS names the folder: a refusal's window).
    void shot(const std::string& name)
    {
        const char* where = std::getenv("ZEK_BENCH_SHOTS");
        if (!where || !display)
            return;
        (void)writePng(std::string(where) + "/" + name + ".png",
                       captureWindow(display, DefaultRootWindow(display), 0, 0, CTestXServer::kWidth,
                                     CTestXServer::kHeight));
    }
    // The newest message window over the manager, or null.
    CView* newestMessage()
    {
        for (int i = manager->childCount() - 1; i >= 0; --i)
            if (auto* v = dynamic_cast<CView*>(manager->childAt(i)); v && v->getAttrBool("is-root-view"))
                return v;
        return nullptr;
    }

    HarnessEditor* editor = nullptr;
    CView* button = nullptr;
    CPresetManager* manager = nullptr;
    CTextView* presets = nullptr;
    CTextView* banks = nullptr;
    std::vector<Entry> product;
    std::string folder = std::filesystem::temp_directory_path().string() + "/";
    std::string file = "bank-ceilings-" + std::to_string(getpid());

private:
    bool clickCentre(CView* v)
    {
        CWindowRenderer* r =
            dynamic_cast<CWindowRenderer*>(v->rootAsView()->findObject(CString(".window-renderer")));
        if (!r)
            return false;
        const CLayoutRect rect = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        return xdotool("mousemove --window " + std::to_string(r->nativeWindow()) + " " +
                       std::to_string(int((rect.x + rect.w / 2) * q)) + " " +
                       std::to_string(int((rect.y + rect.h / 2) * q)) + " click 1");
    }
    bool findLists()
    {
        presets = dynamic_cast<CTextView*>(manager->findObject(CString(".c.presets.frame.list")));
        banks = dynamic_cast<CTextView*>(manager->findObject(CString(".c.banks.frame.list")));
        return presets && banks;
    }
    static bool anyManager(CObject* opener)
    {
        for (int i = opener->childCount() - 1; i >= 0; --i)
            if (dynamic_cast<CPresetManager*>(opener->childAt(i)))
                return true;
        return false;
    }
    static CPresetManager* newestManager(CObject* opener)
    {
        for (int i = opener->childCount() - 1; i >= 0; --i)
            if (auto* m = dynamic_cast<CPresetManager*>(opener->childAt(i)))
            {
                auto* r = dynamic_cast<CWindowRenderer*>(m->findObject(CString(".window-renderer")));
                return r && r->paintCount() > 0 ? m : nullptr;
            }
        return nullptr;
    }
};

CeilingsRig* g_rig = nullptr;

// The target: every turn of the main loop under 250 ms.
constexpr double kTargetMs = 250.0;

// A figure past the target fails the run; in the once-through run of the test suite (ZEK_BENCH_QUICK, which
// asserts no speed) it is printed.
void checkTurn(const char* name, const char* step, double ms)
{
    if (ms < kTargetMs)
        return;
    if (std::getenv("ZEK_BENCH_QUICK"))
        std::printf("%s: %s took %.1f ms, over the target\n", name, step, ms);
    else
        ADD_FAILURE() << name << ": " << step << " took " << ms << " ms, over the " << kTargetMs
                      << " ms target";
}

// The message window's text in one line.
std::string oneLine(std::string s)
{
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

void loadCase(benchmark::State& state, const Recipe* recipe)
{
    CeilingsRig& rig = *g_rig;
    Bytes bytes;
    int64_t raw = 0;
    const char* id = recipe->bank ? "abnk" : "aprs";
    if (recipe->pastRawCeiling)
    {
        raw = int64_t(recipe->bank ? kMaxBankBytes : kMaxPresetBytes) + 1;
        bytes = bench::hostile::zeroBomb(id, uint32_t(raw));
    }
    else
    {
        const Bytes form = recipe->raw(rig.product);
        raw = int64_t(form.size());
        bytes = bench::hostile::block(id, form);
    }
    if (!rig.writeFile(bytes))
    {
        state.SkipWithError("the file was not written");
        return;
    }
    // A preset goes to the Session Bank's program; a bank after the Session Bank.
    if (!rig.selectBank(0))
    {
        state.SkipWithError("the Session Bank was not selected");
        return;
    }
    (void)rig.longestTurn(50);
    const int before = rig.manager->banks().count();
    CView* message = rig.newestMessage();
    double load = 0.0;
    long added = 0;
    for (auto _ : state)
    {
        malloc_trim(0);
        bench::resetPeak();
        const long resident = bench::statusKb("VmRSS");
        load = rig.turnOf(
            [&]
            {
                CEventArgs args;
                args.findOrInsertChars("filename")->setString(CString(rig.file.c_str()));
                args.findOrInsertChars("path")->setString(CString(rig.folder.c_str()));
                freeError(rig.manager->runEvent(
                    CString(recipe->bank ? "perform-bank-load" : "perform-preset-load"), &args));
            });
        added = bench::statusKb("VmHWM") - resident;
    }
    CView* shown = rig.newestMessage();
    const bool refused = shown && shown != message;
    const std::string words = refused ? text(shown->getAttrString("title-message")) : std::string();
    if (refused)
    {
        rig.shot(recipe->name);
        freeError(shown->runEventNoArgs(CString("close-window")));
        (void)rig.longestTurn(100);
    }
    const bool loaded = recipe->bank ? rig.manager->banks().count() == before + 1 : !refused;
    state.counters["load"] = load;
    state.counters["memory_added_kB"] = double(added);
    state.counters["raw_kB"] = double(raw) / 1024.0;
    state.counters["loaded"] = loaded ? 1 : 0;
    std::printf("%s: %s, raw %lld bytes, longest turn %.1f ms, memory added %ld kB%s%s\n", recipe->name,
                loaded ? "loaded" : "refused", static_cast<long long>(raw), load, added,
                words.empty() ? "" : "; message: ", oneLine(words).c_str());
    // Taken, or refused with the reason of the ceiling it met; either within the target.
    if (recipe->refusal ? words.find(recipe->refusal) == std::string::npos : !loaded)
        ADD_FAILURE() << recipe->name << ": " << (loaded ? "loaded" : oneLine(words));
    checkTurn(recipe->name, "load", load);
    if (!recipe->bank || !loaded)
        return;
    // The bank loaded is selected: away to the Session Bank and back, its list to the end, its last preset
    // deleted, then the bank itself.
    const int32_t bank = rig.banks->wrapper()->selectedParagraph();
    state.counters["presets_shown"] = rig.presets->wrapper()->paragraphCount();
    state.counters["switch_away"] = rig.turnOf([&] { (void)rig.selectBank(0); });
    state.counters["switch_back"] = rig.turnOf([&] { (void)rig.selectBank(bank); });
    state.counters["scroll_end"] = rig.turnOf(
        [&]
        {
            freeError(rig.presets->setAttrDouble(CString("offset-y"),
                                                 1.0 - rig.presets->getAttrDouble("ratio-y"), true));
            freeError(rig.presets->updateScroller());
        });
    const int32_t last = rig.presets->wrapper()->paragraphCount() - 1;
    (void)rig.selectPreset(last);
    (void)rig.longestTurn(50);
    state.counters["delete_preset"] =
        rig.turnOf([&] { freeError(rig.manager->runEventNoArgs(CString("preset-delete"))); });
    for (const char* step : {"switch_away", "switch_back", "scroll_end", "delete_preset"})
        checkTurn(recipe->name, step, state.counters[step]);
    if (rig.manager->banks().count() == before + 1 && rig.manager->banks()[bank - 2]->count() != last)
        state.SkipWithError("the preset was not deleted");
    (void)rig.selectBank(bank);
    freeError(rig.manager->runEventNoArgs(CString("bank-delete")));
    (void)rig.longestTurn(300);
}

// Resident memory now, after what the allocator holds free is given back (kB).
long residentKb()
{
    malloc_trim(0);
    return bench::statusKb("VmRSS");
}

// A stored list of many banks written by another process (its file replaced, as a store's write does): the
// open manager takes it within its check of the store. The manager is closed and opened again on it. Then, in
// its last bank: the last preset deleted three
// times, and an Add (taken, or refused with the list's ceiling); then an empty list in its place.
// Counters: "load" (the longest turn from the file's replacement to the banks shown, and 300 ms after),
// "presets_popup" (the longest turn from the presets drop-down's first ask after it to its rows listing the
// banks, and 300 ms after),
// "open" (the longest turn from the click on the manager's button to its banks shown, and 300 ms after), each
// edit's longest turn and its main-thread processor time ("_cpu", with the 300 ms after it),
// "memory_added_kB" (resident memory with the list shown less before it), "edit_growth_kB" (resident memory
// after the third delete less after the first: flat when near 0).
void ceilingSteps(benchmark::State& state, const ListRecipe& recipe);

void listCase(benchmark::State& state, const ListRecipe* given)
{
    CeilingsRig& rig = *g_rig;
    const ListRecipe shaped = given->atCeiling ? ceilingShape(*given, rig.product) : *given;
    const ListRecipe* recipe = &shaped;
    CAppData* store = appDataLocal();
    const Bytes form = listBytes(*recipe, rig.product);
    const Bytes file = bench::hostile::block("alst", form);
    const std::string path = text(store->mainFolder()) + "shared-banks";
    if (!rig.selectBank(0))
    {
        state.SkipWithError("the Session Bank was not selected");
        return;
    }
    (void)rig.longestTurn(50);
    const int before = rig.manager->banks().count();
    const long resident = residentKb();
    // The item's file replaced as a store's write does.
    auto replace = [&](const Bytes& bytes)
    {
        const std::string temp = path + ".bench";
        FILE* f = std::fopen(temp.c_str(), "wb");
        bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f)
            written = std::fclose(f) == 0 && written;
        return written && std::rename(temp.c_str(), path.c_str()) == 0;
    };
    double load = 0.0;
    for (auto _ : state)
    {
        if (!replace(file))
        {
            state.SkipWithError("the list was not written");
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        while (rig.manager->banks().count() != recipe->banks && msSince(t0) < 20000)
            load = std::max(load, rig.longestTurn(20));
        load = std::max(load, rig.longestTurn(300));
    }
    const long shown = residentKb();
    const int32_t banks = rig.manager->banks().count();
    state.counters["load"] = load;
    state.counters["raw_kB"] = double(form.size()) / 1024.0;
    state.counters["banks"] = banks;
    state.counters["memory_added_kB"] = double(shown - resident);
    std::printf("%s: %d banks (%d before), raw %zu bytes, longest turn %.1f ms, memory added %ld kB\n",
                recipe->name, banks, before, form.size(), load, shown - resident);
    if (banks != recipe->banks)
    {
        ADD_FAILURE() << recipe->name << ": " << banks << " banks shown";
        return;
    }
    checkTurn(recipe->name, "load", load);
    // The presets drop-down asked for its rows after the write, as its pop-up asks when it opens: the
    // longest turn from the ask until it lists the list's banks after the Session Bank and the Factory ROM,
    // and in the 300 ms after.
    if (auto* dropdown = dynamic_cast<CDynListObject*>(
            findNamed(rig.editor->uiRoot()->findObject(CString("ui.main-window")), "dynlist-presets")))
    {
        auto rows = [&]
        {
            CStringList out;
            dropdown->fetchItems(0, out);
            return out.count();
        };
        const auto t0 = std::chrono::steady_clock::now();
        double popup = rig.turnOf([&] { (void)rows(); });
        while (rows() != recipe->banks + 2 && msSince(t0) < 20000)
            popup = std::max(popup, rig.longestTurn(20));
        popup = std::max(popup, rig.longestTurn(300));
        state.counters["presets_popup"] = popup;
        std::printf("%s: the presets drop-down listed %d rows, longest turn %.1f ms\n", recipe->name, rows(),
                    popup);
        if (rows() != recipe->banks + 2)
            ADD_FAILURE() << recipe->name << ": the presets drop-down did not list the banks";
        checkTurn(recipe->name, "presets_popup", popup);
    }
    else
        ADD_FAILURE() << recipe->name << ": no presets drop-down";
    // The manager closed and opened again on the list: its first read, at the window's opening.
    const double opened = rig.reopen(recipe->banks);
    state.counters["open"] = opened;
    std::printf("%s: the manager opened on the list, longest turn %.1f ms\n", recipe->name, opened);
    if (opened < 0.0)
    {
        ADD_FAILURE() << recipe->name << ": the manager did not open again on the list";
        return;
    }
    checkTurn(recipe->name, "open", opened);
    if (!rig.selectBank(0))
    {
        state.SkipWithError("the Session Bank was not selected");
        return;
    }
    (void)rig.longestTurn(50);
    // The last bank, its last preset.
    const int32_t bank = banks + 1;
    (void)rig.selectBank(bank);
    (void)rig.longestTurn(50);
    long afterFirst = 0;
    for (int i = 0; i < 3; ++i)
    {
        (void)rig.selectPreset(rig.presets->wrapper()->paragraphCount() - 1);
        (void)rig.longestTurn(50);
        const double ms =
            rig.turnOf([&] { freeError(rig.manager->runEventNoArgs(CString("preset-delete"))); });
        const std::string step = "delete_" + std::to_string(i + 1);
        state.counters[step] = ms;
        state.counters[step + "_cpu"] = rig.cpuMs;
        checkTurn(recipe->name, step.c_str(), ms);
        if (i == 0)
            afterFirst = residentKb();
    }
    const long growth = residentKb() - afterFirst;
    state.counters["edit_growth_kB"] = double(growth);
    const int32_t presets = rig.manager->banks()[bank - 2]->count();
    if (presets != recipe->presets - 3)
        ADD_FAILURE() << recipe->name << ": the last bank holds " << presets
                      << " presets after three deletes";
    // Growth across the edits: at most a tenth of what the list itself took.
    if (growth > (shown - resident) / 10 + 4096)
        ADD_FAILURE() << recipe->name << ": memory grew by " << growth << " kB across two edits";
    // An Add into the last bank: taken, or refused (a list past the ceiling).
    {
        CView* message = rig.newestMessage();
        const double ms = rig.turnOf(
            [&]
            {
                CEventArgs args;
                freeError(rig.manager->runEvent(CString("preset-add"), &args));
            });
        const std::string step = "add_1";
        state.counters[step] = ms;
        state.counters[step + "_cpu"] = rig.cpuMs;
        checkTurn(recipe->name, step.c_str(), ms);
        CView* shownMessage = rig.newestMessage();
        if (shownMessage != message)
        {
            const std::string words = text(shownMessage->getAttrString("title-message"));
            std::printf("%s: %s refused; message: %s\n", recipe->name, step.c_str(), oneLine(words).c_str());
            const std::string ceiling =
                "The stored banks hold at most " + text(ceilingText(kMaxBankListBytes)) + " bytes in all;";
            if (!recipe->addRefused || words.find(ceiling) == std::string::npos)
                ADD_FAILURE() << recipe->name << ": " << step << " refused: " << oneLine(words);
            freeError(shownMessage->runEventNoArgs(CString("close-window")));
            (void)rig.longestTurn(100);
        }
        else if (recipe->addRefused)
            ADD_FAILURE() << recipe->name << ": the Add past the list's ceiling was not refused";
        // The name box a taken Add opens is closed as it is (the name given stays): the store's checks wait
        // for it.
        const auto t0 = std::chrono::steady_clock::now();
        while (shownMessage == message && rig.presets->editBoxPath().isEmpty() && msSince(t0) < 3000)
            (void)rig.longestTurn(20);
        if (!rig.presets->editBoxPath().isEmpty())
            rig.presets->closeEditBox();
        (void)rig.longestTurn(100);
    }
    std::printf("%s: deletes %.1f, %.1f, %.1f ms; memory across the edits %+ld kB\n", recipe->name,
                state.counters["delete_1"].value, state.counters["delete_2"].value,
                state.counters["delete_3"].value, growth);
    if (recipe->atCeiling)
        ceilingSteps(state, *recipe);
    if (!rig.manager)
        return;
    // An empty list in its place.
    if (!replace(bench::hostile::block("alst", Bytes(4, 0))))
        ADD_FAILURE() << recipe->name << ": the list was not emptied";
    const auto t0 = std::chrono::steady_clock::now();
    while (rig.manager->banks().count() != 0 && msSince(t0) < 20000)
        (void)rig.longestTurn(20);
}

// The steps at the list's ceiling, each a figure (the longest turn of the main loop, ms) under the target:
// - "edit_after_open": the manager closed and opened again, a bank added as soon as it has painted (its list
//   may still be read), its name typed into the box that opens;
// - "initialize_other_writes", "edit_other_writes": while another process (a child) holds the folder's lock
//   and writes the list with a bank added, a new instance's initialize, then a bank added here and its name
//   typed, until both are stored;
// - "initialize_worker_writes", "open_worker_writes": a bank added here while another process holds the lock
//   (kept), the editor closed, the lock let go: while the store's worker writes the list, a new instance's
//   initialize and the opening of its editor.
// Every typed name and every bank must be stored (a bank list's name box takes 15 characters).
void ceilingSteps(benchmark::State& state, const ListRecipe& recipe)
{
    CeilingsRig& rig = *g_rig;
    auto figure = [&](const char* step, double ms)
    {
        state.counters[step] = ms;
        std::printf("%s: %s, longest turn %.1f ms\n", recipe.name, step, ms);
        if (ms < 0.0)
            ADD_FAILURE() << recipe.name << ": " << step << " did not run";
        else
            checkTurn(recipe.name, step, ms);
    };
    auto stored = [&](const std::string& name)
    {
        const std::vector<std::string> names = storedBankNames();
        if (!holds(names, name))
        {
            std::string all;
            for (const std::string& n : names)
                all += " \"" + n + "\"";
            ADD_FAILURE() << recipe.name << ": \"" << name << "\" is not stored; stored:" << all;
        }
    };
    auto idle = [&]
    { return rig.manager->pendingEditCount() == 0 && rig.manager->waitingChangeCount() == 0; };

    // A bank added right after the opening, its name typed.
    double turns = 0.0;
    if (CPresetManager* m = rig.clickOpen(turns))
    {
        turns = std::max(turns, rig.turnOf([&] { freeError(m->runEventNoArgs(CString("bank-add"))); }));
        if (!rig.typeBankName("After open", turns))
            ADD_FAILURE() << recipe.name << ": no name box after the opening's Add";
        (void)rig.settle([&] { return idle() && holds(storedBankNames(), "After open"); }, turns);
        figure("edit_after_open", turns);
        stored("After open");
    }
    else
        figure("edit_after_open", -1.0);

    // Another process adds a bank meanwhile: a new instance starts and a bank is added here.
    int ready[2] = {-1, -1};
    if (pipe(ready) != 0)
        return;
    const pid_t other = fork();
    if (other == 0)
    {
        PeerAdd add(ready[1]);
        CString keptAs;
        _exit(appDataLocal()->editItem(CString("shared-banks"), kAppDataTagList, add, nullptr, keptAs) ? 1
                                                                                                       : 0);
    }
    char token = 0;
    if (other < 0 || read(ready[0], &token, 1) != 1)
        ADD_FAILURE() << recipe.name << ": the other process did not take the list";
    close(ready[0]);
    close(ready[1]);
    double initialize = 0.0;
    (void)rig.newInstance(initialize);
    figure("initialize_other_writes", initialize);
    turns = rig.turnOf([&] { freeError(rig.manager->runEventNoArgs(CString("bank-add"))); });
    if (!rig.typeBankName("Meanwhile", turns))
        ADD_FAILURE() << recipe.name << ": no name box for the Add meanwhile";
    int status = -1;
    bool ended = false;
    (void)rig.settle(
        [&]
        {
            if (!ended && other > 0 && waitpid(other, &status, WNOHANG) == other)
                ended = true;
            return ended && idle() && holds(storedBankNames(), "Meanwhile");
        },
        turns);
    figure("edit_other_writes", turns);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        ADD_FAILURE() << recipe.name << ": the other process's add failed (status " << status << ")";
    stored("Meanwhile");
    stored("Other host");

    // A bank kept while another process holds the lock, the editor closed, the lock let go: the store's
    // worker writes the list while a new instance starts and opens its editor.
    {
        FolderLockHolder holder(text(appDataLocal()->mainFolder()) + CAppData::kLockFileName);
        double ignored = 0.0;
        const auto kept = std::chrono::steady_clock::now();
        freeError(rig.manager->runEventNoArgs(CString("bank-add")));
        if (rig.typeBankName("Kept closed", ignored))
        {
            const auto t0 = std::chrono::steady_clock::now();
            while (!rig.banks->editBoxPath().isEmpty() && msSince(t0) < 3000)
                (void)rig.longestTurn(5);
        }
        freeError(rig.manager->runEventNoArgs(CString("close-window")));
        (void)rig.longestTurn(20);
        rig.editor->close();
        rig.manager = nullptr;
        // A kept edit is refused once the lock was held CAppData::kLockRetryMs after it was kept: the steps
        // above take far less on a machine that is not overloaded.
        std::printf("%s: the lock let go %.0f ms after the Add was kept\n", recipe.name, msSince(kept));
        if (!holder.letGo())
            ADD_FAILURE() << recipe.name << ": the lock's holder did not end";
    }
    HarnessEditor* fresh = rig.newInstance(initialize);
    figure("initialize_worker_writes", initialize);
    figure("open_worker_writes", rig.openEditor(fresh));
    const auto t0 = std::chrono::steady_clock::now();
    while (appDataLocal()->keptEditCount() > 0 && msSince(t0) < 20000)
        (void)rig.longestTurn(20);
    stored("Kept closed");
    // The rest of the case on the new editor's manager.
    if (rig.openManagerOf(fresh) < 0.0)
        ADD_FAILURE() << recipe.name << ": the manager did not open on the new editor";
    (void)rig.longestTurn(300);
}

} // namespace
} // namespace zek::test

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Each case waits 300 ms after each step: one iteration.
    for (const zek::test::Recipe& r : zek::test::kRecipes)
        benchmark::RegisterBenchmark(r.name, zek::test::loadCase, &r)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    for (const zek::test::ListRecipe& r : zek::test::kLists)
        benchmark::RegisterBenchmark(r.name, zek::test::listCase, &r)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return bench::runOnRig(zek::test::g_rig, "the editor or its preset manager did not open");
}
