// Who may write where (the folder policy, without root: its answers as a table, then real folders opened as a
// store), and the folder lock on an older version's lock file shared by processes that start together.
#include "CFolderHandle.h"
#include "CFolderLock.h"
#include "CFolderPolicy.h"
#include "FakeAccounts.h"
#include "RecordText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zek;
using Answer = CFolderPolicy::Answer;

namespace
{
class TempDir
{
public:
    TempDir()
    {
        std::string name = ::testing::TempDir() + "zek-rules-XXXXXX";
        path = mkdtemp(name.data()) ? name : "";
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

std::string said(CErrorRecord* err)
{
    return zek::test::takeErrText(err);
}
} // namespace

// The rule as a table: the account that runs, a folder's owner, mode and what the account database says of
// its group; a link's owner and its folder's; a file's owner, mode and names.
TEST(FolderPolicy, AnswersFromAccountOwnerModeGroupLinksAndFiles)
{
    using Group = CFolderPolicy::Group;
    const Group privateGroup{true, true, false}; // the account's user-private group
    const Group shared{true, true, true};        // the account and another
    const Group othersOnly{true, false, true};   // another account's group
    const Group noMember{true, false, false};    // a program's group: no account names it
    const Group unknown{false, false, false};    // the database does not name it
    const struct
    {
        uid_t account;
        uid_t owner;
        mode_t mode;
        Group group;
        Answer answer;
    } folders[] = {
        {1000, 1000, S_IFDIR | 0755, shared, Answer::kYes}, // no group write bit: its members change nothing
        {1000, 1000, S_IFDIR | 0700, unknown, Answer::kYes},
        {1000, 1000, S_IFDIR | 0555, privateGroup, Answer::kYes}, // the system's own no comes from the write
        {1000, 1000, S_IFDIR | 0775, privateGroup, Answer::kYes}, // umask 002 with a user-private group
        {1000, 1000, S_IFDIR | 02775, privateGroup, Answer::kYes},
        {1000, 1000, S_IFDIR | 0775, shared, Answer::kOthersMayWrite},
        {1000, 1000, S_IFDIR | 02775, othersOnly, Answer::kOthersMayWrite}, // a group-shared folder
        {1000, 1000, S_IFDIR | 0775, noMember, Answer::kOthersMayWrite},
        {1000, 1000, S_IFDIR | 0775, unknown, Answer::kOthersMayWrite},
        {1000, 1000, S_IFDIR | 0757, privateGroup, Answer::kOthersMayWrite}, // others' bit: always
        {1000, 1000, S_IFDIR | 0777, privateGroup, Answer::kOthersMayWrite},
        {1000, 1000, S_IFDIR | 01777, privateGroup, Answer::kOthersMayWrite}, // sticky: still others'
        {1000, 0, S_IFDIR | 0755, privateGroup, Answer::kOtherOwner},
        {1000, 1001, S_IFDIR | 0775, privateGroup, Answer::kOtherOwner},
        {0, 1000, S_IFDIR | 0700, privateGroup,
         Answer::kOtherOwner}, // root in the user's folder: no exception
        {0, 0, S_IFDIR | 0755, unknown, Answer::kYes},
        {0, 0, S_IFDIR | 0775, privateGroup, Answer::kYes},
        {0, 0, S_IFDIR | 0775, shared, Answer::kOthersMayWrite},
        {1000, 1000, S_IFREG | 0644, privateGroup, Answer::kNotFolder},
        {1000, 1000, S_IFLNK | 0777, privateGroup, Answer::kNotFolder},
    };
    for (const auto& f : folders)
        EXPECT_EQ(CFolderPolicy::mayWrite(f.account, f.owner, f.mode, f.group), f.answer)
            << f.account << " " << f.owner << " " << std::oct << f.mode << " " << f.group.known
            << f.group.account << f.group.others;
    const struct
    {
        uid_t account;
        uid_t link;
        uid_t target;
        bool follow;  // a link on the way to a store folder
        bool item;    // a link at an item's name
        bool toWrite; // a link at the last name of a folder a picked file is written in
    } links[] = {
        {1000, 1000, 1000, true, true,
         true},                             // the user's settings kept elsewhere through a link of their own
        {1000, 1000, 0, false, true, true}, // the user's link to root's folder
        {1000, 1001, 1000, false, false, false},
        {1000, 0, 1000, false, false, false},
        {0, 1000, 0, false, false, false}, // root meets the user's link to a root-only folder
        {0, 1000, 1000, false, false, false},
        {0, 0, 0, true, true, false}, // root writes where it was told, not where a link leads
        {0, 0, 1000, false, true, false},
    };
    for (const auto& l : links)
    {
        EXPECT_EQ(CFolderPolicy::mayFollow(l.account, l.link, l.target), l.follow)
            << l.account << " " << l.link << " " << l.target;
        EXPECT_EQ(CFolderPolicy::mayFollowLink(l.account, l.link), l.item) << l.account << " " << l.link;
        EXPECT_EQ(CFolderPolicy::mayWriteThroughLink(l.account, l.link), l.toWrite)
            << l.account << " " << l.link;
    }
    using Replace = CFolderPolicy::Replace;
    const struct
    {
        uid_t account;
        bool present;
        uid_t owner;
        mode_t mode;
        nlink_t names;
        Replace answer;
        bool own;
    } files[] = {
        {1000, true, 1000, S_IFREG | 0644, 1, Replace::kYes, true},
        {1000, true, 1000, S_IFREG | 0600, 3, Replace::kYes, true}, // the user's own hard links stay linked
        {1000, true, 1000, S_IFREG | 0444, 1, Replace::kReadOnly, true},
        {1000, true, 1001, S_IFREG | 0666, 1, Replace::kOtherOwner, false},
        {1000, true, 1001, S_IFREG | 0666, 2, Replace::kAsNew, false}, // its other names keep the old file
        {0, true, 1000, S_IFREG | 0644, 1, Replace::kYes, false},      // root may give a file back
        {0, true, 1000, S_IFREG | 0644, 2, Replace::kAsNew, false},
        {0, true, 1000, S_IFREG | 0400, 1, Replace::kReadOnly, false},
        {1000, false, 0, 0, 0, Replace::kAsNew, false},
        {1000, true, 1000, S_IFIFO | 0644, 1, Replace::kAsNew, false},
        {1000, true, 1000, S_IFLNK | 0777, 1, Replace::kAsNew, false},
    };
    for (const auto& f : files)
    {
        EXPECT_EQ(CFolderPolicy::mayReplace(f.account, f.present, f.owner, f.mode, f.names), f.answer)
            << f.account << " " << f.owner << " " << std::oct << f.mode << " " << f.names;
        EXPECT_EQ(CFolderPolicy::ownsFile(f.account, f.owner, f.mode), f.own)
            << f.account << " " << f.owner << " " << std::oct << f.mode;
    }
}

// Real folders of this account opened as a store: a folder any account may write anywhere on the way refuses
// (nothing made below it, the words name it); missing folders are made this account's, without group or other
// write; a link of this account's own to a folder of its own is followed; without make, a missing folder that
// could be made is missing, one that could not is refused.
TEST(FolderPolicy, AStoreFolderIsOpenedMadeOrRefusedByTheRule)
{
    TempDir home;
    ASSERT_FALSE(home.path.empty());
    const CString base((home.path + "/").c_str());
    CFolderHandle folder;
    bool missing = false;
    bool refused = false;
    EXPECT_EQ(said(folder.openStore(base, CString("a/b/c/"), false, missing, refused)).find("Unable"), 0u);
    EXPECT_TRUE(missing);
    EXPECT_FALSE(refused);
    umask(0);
    EXPECT_EQ(said(folder.openStore(base, CString("a/b/c/"), true, missing, refused)), "");
    umask(022);
    ASSERT_TRUE(folder.isOpen());
    EXPECT_TRUE(folder.isStore());
    for (const char* made : {"/a", "/a/b", "/a/b/c"})
    {
        struct stat st
        {
        };
        ASSERT_EQ(stat((home.path + made).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 022, 0u) << made;
    }
    // Others' write bit refuses whatever the group (a group's write bit: FolderPolicy.AGroupWriteBit...).
    for (const mode_t mode : {mode_t(0757), mode_t(0777), mode_t(01777)})
    {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod((home.path + "/a/b").c_str(), mode), 0);
        const std::string words = said(folder.openStore(base, CString("a/b/c/"), true, missing, refused));
        EXPECT_TRUE(refused);
        EXPECT_FALSE(folder.isOpen());
        EXPECT_NE(words.find("'" + home.path + "/a/b/' belongs to"), std::string::npos) << words;
        EXPECT_NE(words.find("but other accounts may write in it"), std::string::npos) << words;
        EXPECT_NE(zek::test::text(folder.refusal()).find("nothing is saved there"), std::string::npos);
        // Nothing is made below a folder others may write, with make or without.
        (void)said(folder.openStore(base, CString("a/b/new/"), true, missing, refused));
        EXPECT_TRUE(refused);
        EXPECT_FALSE(std::filesystem::exists(home.path + "/a/b/new"));
    }
    ASSERT_EQ(chmod((home.path + "/a/b").c_str(), 0755), 0);
    // The user's own link to a folder of the user's own.
    ASSERT_EQ(mkdir((home.path + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink((home.path + "/elsewhere").c_str(), (home.path + "/a/link").c_str()), 0);
    EXPECT_EQ(said(folder.openStore(base, CString("a/link/d/"), true, missing, refused)), "");
    EXPECT_TRUE(std::filesystem::is_directory(home.path + "/elsewhere/d"));
    // A link to a folder others may write is no way in either.
    ASSERT_EQ(chmod((home.path + "/elsewhere").c_str(), 0777), 0);
    (void)said(folder.openStore(base, CString("a/link/d/"), true, missing, refused));
    EXPECT_TRUE(refused);
    // A base that is not there yet is made, as the folders below it.
    EXPECT_EQ(said(folder.openStore(CString((home.path + "/new-base/").c_str()), CString("x/"), true, missing,
                                    refused)),
              "");
    EXPECT_TRUE(std::filesystem::is_directory(home.path + "/new-base/x"));
}

namespace
{
// The system's account files read here, apart from the rule's own look-ups: a group of root's alone, one that
// another account names (as its primary group or in the member list) and one that no account names.
struct SystemGroups
{
    gid_t rootsAlone = gid_t(-1);
    gid_t withOthers = gid_t(-1);
    gid_t withNone = gid_t(-1);
};

std::vector<std::string> fieldsOf(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, separator);)
        fields.push_back(field);
    return fields;
}

SystemGroups systemGroups()
{
    std::map<gid_t, std::set<std::string>> named; // gid -> account names that name it
    std::map<std::string, gid_t> groups;
    std::ifstream passwd("/etc/passwd");
    for (std::string line; std::getline(passwd, line);)
    {
        const std::vector<std::string> f = fieldsOf(line, ':');
        if (f.size() >= 4)
            named[gid_t(std::stoul(f[3]))].insert(f[0]);
    }
    std::ifstream group("/etc/group");
    for (std::string line; std::getline(group, line);)
    {
        const std::vector<std::string> f = fieldsOf(line, ':');
        if (f.size() < 3)
            continue;
        const gid_t gid = gid_t(std::stoul(f[2]));
        groups[f[0]] = gid;
        for (const std::string& name : fieldsOf(f.size() > 3 ? f[3] : "", ','))
            if (!name.empty())
                named[gid].insert(name);
    }
    SystemGroups found;
    for (const auto& [name, gid] : groups)
    {
        const std::set<std::string>& who = named[gid];
        if (who == std::set<std::string>{"root"} && gid == 0)
            found.rootsAlone = gid;
        else if (!who.empty() && !who.count("root") && found.withOthers == gid_t(-1))
            found.withOthers = gid;
        else if (who.empty() && found.withNone == gid_t(-1))
            found.withNone = gid;
    }
    return found;
}
} // namespace

// A group write bit counts only when the folder's group has a member other than the account, on this system's
// own groups: 0775 folders of root's user-private group (umask 002) are written, base and folders below
// alike, whether the store's folders exist yet or not; the same folders of a group other accounts name, or of
// one no account names, are refused at the base already, with the folder, its owner and the way out said
// whole in the user's words.
TEST(FolderPolicy, AGroupWriteBitCountsOnlyWhenTheGroupHasAnotherMember)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root (folders given to the system's groups)";
    const SystemGroups groups = systemGroups();
    if (groups.rootsAlone == gid_t(-1) || groups.withOthers == gid_t(-1) || groups.withNone == gid_t(-1))
        GTEST_SKIP() << "this system has no group of root's alone, of others or of none";
    TempDir home;
    ASSERT_FALSE(home.path.empty());
    const std::string config = home.path + "/config";
    ASSERT_EQ(chmod(home.path.c_str(), 0775), 0);
    ASSERT_EQ(chown(home.path.c_str(), 0, groups.rootsAlone), 0);
    const mode_t saved = umask(002);
    CFolderHandle folder;
    bool missing = false;
    bool refused = false;
    // A 0775 home without the configuration folder.
    EXPECT_EQ(said(folder.openStore(CString((config + "/").c_str()), CString("Zekoran/LMN-226/"), true,
                                    missing, refused)),
              "");
    umask(saved);
    // Folders made by other programs under umask 002.
    for (const std::string& other : {config, config + "/Zekoran"})
        ASSERT_EQ(chmod(other.c_str(), 0775), 0);
    for (const bool make : {true, false})
        EXPECT_EQ(said(folder.openStore(CString((config + "/").c_str()), CString("Zekoran/LMN-226/"), make,
                                        missing, refused)),
                  "");
    for (const gid_t group : {groups.withOthers, groups.withNone})
    {
        SCOPED_TRACE(group);
        ASSERT_EQ(chown(config.c_str(), 0, group), 0);
        // The base itself, with the store's folders there and without them.
        for (const char* relative : {"Zekoran/LMN-226/", "Zekoran/Other/"})
        {
            CErrorRecord* err =
                folder.openStore(CString((config + "/").c_str()), CString(relative), false, missing, refused);
            EXPECT_TRUE(refused);
            EXPECT_FALSE(std::filesystem::exists(config + "/Zekoran/Other"));
            const std::string words = zek::test::text(folder.refusal());
            EXPECT_NE(words.find("The settings folder '" + config +
                                 "/' belongs to root but other accounts may "
                                 "write in it"),
                      std::string::npos)
                << words;
            CString user;
            ASSERT_TRUE(CErrorRecord::takeUserText(err, user));
            EXPECT_NE(zek::test::text(user).find("'" + config + "/' belongs to root"), std::string::npos)
                << zek::test::text(user);
            EXPECT_NE(
                zek::test::text(user).find("To use it, remove its write bits: chmod go-w '" + config + "/'"),
                std::string::npos)
                << zek::test::text(user);
        }
        // Below a base of root's own group, the folder of the other group is named.
        ASSERT_EQ(chown(config.c_str(), 0, groups.rootsAlone), 0);
        ASSERT_EQ(chown((config + "/Zekoran").c_str(), 0, group), 0);
        (void)said(folder.openStore(CString((config + "/").c_str()), CString("Zekoran/LMN-226/"), true,
                                    missing, refused));
        EXPECT_TRUE(refused);
        EXPECT_NE(zek::test::text(folder.refusal()).find("chmod go-w '" + config + "/Zekoran/'"),
                  std::string::npos);
        // The way out works.
        ASSERT_EQ(chmod((config + "/Zekoran").c_str(), 0755), 0);
        EXPECT_EQ(said(folder.openStore(CString((config + "/").c_str()), CString("Zekoran/LMN-226/"), true,
                                        missing, refused)),
                  "");
        ASSERT_EQ(chmod((config + "/Zekoran").c_str(), 0775), 0);
        ASSERT_EQ(chown((config + "/Zekoran").c_str(), 0, groups.rootsAlone), 0);
    }
}

// A group is the account's own only when every listing says so: the account names it (as its primary group,
// in an entry's list, or as the system resolves its groups) and no other account does, in any entry of the
// gid (a second line for the same gid counts) or as its primary group; a listing that is not whole (a
// directory service that does not enumerate) cannot tell, and counts as another account.
TEST(FolderPolicy, AGroupIsTheAccountsOwnOnlyWhenEveryListingSaysSo)
{
    using Fake = zek::test::FakeAccounts;
    const uid_t me = 1000;
    const struct
    {
        const char* setup;
        std::vector<Fake::Account> accounts;
        std::vector<Fake::Group> groups;
        std::vector<std::pair<std::string, gid_t>> resolved;
        bool accountsWhole;
        bool groupsWhole;
        Answer answer;
    } cases[] = {
        {"a user-private group",
         {{me, 1000, "me"}, {1001, 1001, "bob"}},
         {{1000, {}}, {1001, {}}},
         {},
         true,
         true,
         Answer::kYes},
        {"listed in its entry", {{me, 100, "me"}}, {{100, {}}, {1000, {"me"}}}, {}, true, true, Answer::kYes},
        {"resolved by the system alone",
         {{me, 100, "me"}},
         {{1000, {}}},
         {{"me", 1000}},
         true,
         true,
         Answer::kYes},
        {"a second entry of the gid lists another",
         {{me, 1000, "me"}, {1001, 1001, "bob"}},
         {{1000, {}}, {1001, {}}, {1000, {"bob"}}},
         {},
         true,
         true,
         Answer::kOthersMayWrite},
        {"another account's primary group",
         {{me, 1000, "me"}, {1001, 1000, "bob"}},
         {{1000, {}}},
         {},
         true,
         true,
         Answer::kOthersMayWrite},
        {"accounts of a directory that does not list them",
         {{me, 1000, "me"}},
         {{1000, {}}},
         {},
         false,
         true,
         Answer::kOthersMayWrite},
        {"groups of a directory that does not list them",
         {{me, 1000, "me"}},
         {{1000, {}}},
         {},
         true,
         false,
         Answer::kOthersMayWrite},
        {"a listed name of no account",
         {{me, 1000, "me"}},
         {{1000, {"ghost"}}},
         {},
         true,
         true,
         Answer::kOthersMayWrite},
        {"no entry for the gid", {{me, 1000, "me"}}, {}, {}, true, true, Answer::kOthersMayWrite},
        {"a group no account names",
         {{me, 100, "me"}},
         {{100, {}}, {1000, {}}},
         {},
         true,
         true,
         Answer::kOthersMayWrite},
    };
    for (const auto& c : cases)
    {
        Fake fake;
        fake.accounts = c.accounts;
        fake.groups = c.groups;
        fake.resolved = c.resolved;
        fake.accountsWhole = c.accountsWhole;
        fake.groupsWhole = c.groupsWhole;
        const CFolderPolicy::Group group = CFolderPolicy::groupOf(1000, me, fake);
        EXPECT_EQ(CFolderPolicy::mayWrite(me, me, S_IFDIR | 0775, group), c.answer) << c.setup;
    }
}

// An opened folder's answer is kept: judging it again (every save does) lists no account, with 200,000 of
// them; a change of the folder's mode or group, or of the database, is judged anew.
TEST(FolderPolicy, AFoldersAnswerIsKeptUntilTheFolderOrTheAccountsChange)
{
    zek::test::FakeAccounts fake;
    const uid_t me = geteuid();
    fake.accounts.push_back({me, 424242, "me"});
    fake.groups.push_back({424242, {}});
    fake.addMany(500000, 200000);
    CFolderPolicy::useAccounts(&fake);
    TempDir home;
    ASSERT_EQ(chmod(home.path.c_str(), 0775), 0);
    struct stat st
    {
    };
    ASSERT_EQ(stat(home.path.c_str(), &st), 0);
    st.st_gid = 424242; // as if the folder were of the account's private group
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    EXPECT_EQ(CFolderPolicy::mayWrite(me, st), Answer::kYes);
    const auto t1 = Clock::now();
    const int first = fake.listings;
    EXPECT_GT(first, 0);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(CFolderPolicy::mayWrite(me, st), Answer::kYes);
    const auto t2 = Clock::now();
    EXPECT_EQ(fake.listings, first);
    std::printf("[ accounts ] 200,000 accounts: first judgement %.1f ms, then %.4f ms each\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count() / 100);
    // Another account names the group now (a second entry of its gid): seen once the database changed.
    fake.groups.push_back({424242, {"user500000"}});
    EXPECT_EQ(CFolderPolicy::mayWrite(me, st), Answer::kYes);
    ++fake.version;
    EXPECT_EQ(CFolderPolicy::mayWrite(me, st), Answer::kOthersMayWrite);
    fake.groups.pop_back();
    ++fake.version;
    EXPECT_EQ(CFolderPolicy::mayWrite(me, st), Answer::kYes);
    // Another group, or a mode without the group write bit, is another answer.
    st.st_gid = 500001;
    EXPECT_EQ(CFolderPolicy::mayWrite(me, st), Answer::kOthersMayWrite);
    st.st_mode = S_IFDIR | 0755;
    const int before = fake.listings;
    EXPECT_EQ(CFolderPolicy::mayWrite(me, st), Answer::kYes);
    EXPECT_EQ(fake.listings, before); // no group write bit: the database is not asked
    CFolderPolicy::useAccounts(nullptr);
}

// Every folder refused on the way is named, the first one with what it costs and its way out: a folder of the
// account's own that others may write (chmod go-w), another account's folder (mv, with its path) or link
// (mv), the base of another account (run as its owner); the ones below the first are named only, their way
// out said once the first is mended.
TEST(FolderPolicy, EveryFolderRefusedOnTheWayIsNamedWithItsWayOut)
{
    using Problem = CFolderPolicy::Problem;
    const uid_t me = geteuid();
    const std::string name = zek::test::text(CFolderPolicy::accountName(me));
    const std::string other = zek::test::text(CFolderPolicy::accountName(4999));
    CFolderPolicy::Problems both;
    both.add(Problem{Answer::kOthersMayWrite, CString("/h/.config/"), me, false, false});
    both.add(Problem{Answer::kOtherOwner, CString("/h/.config/Zekoran/"), 4999, false, true});
    EXPECT_EQ(
        zek::test::text(CFolderPolicy::refusalText(both)),
        "The settings folder '/h/.config/' belongs to " + name +
            " but other accounts may write in it; it is not read and nothing is saved there: the factory "
            "settings are used. To use it, remove its write bits: chmod go-w '/h/.config/'. Below it, "
            "'/h/.config/Zekoran/' belongs to " +
            other + ", not to " + name + ".");
    CFolderPolicy::Problems planted;
    planted.add(both.items[1]);
    EXPECT_EQ(
        zek::test::text(CFolderPolicy::refusalText(planted)),
        "The settings folder '/h/.config/Zekoran/' belongs to " + other + ", not to " + name +
            "; it is not read and nothing is saved there: the factory settings are used. To use your own, "
            "move it away: mv '/h/.config/Zekoran' '/h/.config/Zekoran.moved'.");
    CFolderPolicy::Problems link;
    link.add(Problem{Answer::kOtherOwner, CString("/h/.config/Zekoran"), 0, true, true});
    EXPECT_NE(zek::test::text(CFolderPolicy::refusalText(link))
                  .find("reached through the link '/h/.config/Zekoran', which is not this account's own"),
              std::string::npos);
    EXPECT_NE(zek::test::text(CFolderPolicy::refusalText(link))
                  .find("mv '/h/.config/Zekoran' '/h/.config/Zekoran.moved'"),
              std::string::npos);
    // The base itself of another account (a host run as root with the user's home): run as its owner.
    CFolderPolicy::Problems base;
    base.add(Problem{Answer::kOtherOwner, CString("/h/.config/"), 4999, false, false});
    EXPECT_NE(zek::test::text(CFolderPolicy::refusalText(base)).find("To use it, run as " + other + "."),
              std::string::npos);
}

// Real folders: a folder of this account's own that others may write is named with the folder below it that
// another account owns (root gives one away), and nothing below is opened for the store; once its write bits
// are gone, the message gives the other's way out (mv), which works.
TEST(FolderPolicy, AStoreFolderOpenedNamesEveryRefusedFolderOnTheWay)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root (a folder of another account)";
    TempDir home;
    const std::string config = home.path + "/config";
    ASSERT_EQ(mkdir(config.c_str(), 0777), 0);
    ASSERT_EQ(chmod(config.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((config + "/Zekoran").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((config + "/Zekoran/LMN-226").c_str(), 0755), 0);
    ASSERT_EQ(chown((config + "/Zekoran").c_str(), 4999, 4999), 0);
    CFolderHandle folder;
    bool missing = false;
    bool refused = false;
    for (const bool make : {false, true})
    {
        const std::string words = said(folder.openStore(CString((config + "/").c_str()),
                                                        CString("Zekoran/LMN-226/"), make, missing, refused));
        EXPECT_TRUE(refused);
        EXPECT_FALSE(missing);
        EXPECT_FALSE(folder.isOpen());
        EXPECT_NE(words.find("chmod go-w '" + config + "/'"), std::string::npos) << words;
        EXPECT_NE(words.find("Below it, '" + config + "/Zekoran/' belongs to account 4999"),
                  std::string::npos)
            << words;
    }
    ASSERT_EQ(chmod(config.c_str(), 0755), 0);
    const std::string words = said(folder.openStore(CString((config + "/").c_str()),
                                                    CString("Zekoran/LMN-226/"), false, missing, refused));
    EXPECT_TRUE(refused);
    EXPECT_EQ(words.find("chmod"), std::string::npos) << words;
    EXPECT_NE(words.find("mv '" + config + "/Zekoran'"), std::string::npos) << words;
    // The way out works: the folder moved away, the store's folders are made anew, the account's own.
    ASSERT_EQ(rename((config + "/Zekoran").c_str(), (config + "/Zekoran.moved").c_str()), 0);
    EXPECT_EQ(said(folder.openStore(CString((config + "/").c_str()), CString("Zekoran/LMN-226/"), true,
                                    missing, refused)),
              "");
    EXPECT_TRUE(folder.isOpen());
}

namespace
{
int roundsToRun()
{
    const char* count = std::getenv("ZEK_LOCK_ROUNDS");
    return count ? std::max(1, std::atoi(count)) : 10;
}

// One worker: three locked edits of the counter file, each noting when another was inside at the same time.
int worker(const std::string& dir, int start)
{
    char token = 0;
    if (::read(start, &token, 1) != 1)
        return 2;
    CFolderHandle folder;
    if (CErrorRecord* err = folder.open(CString(dir.c_str()), CFolderHandle::Use::kWrite))
    {
        freeError(err);
        return 3;
    }
    for (int edit = 0; edit < 3; ++edit)
    {
        CFolderLock lock;
        if (CErrorRecord* err = lock.acquire(folder, CString(".~lock"), 5000))
        {
            freeError(err);
            return 4;
        }
        const int inside = open((dir + "/inside").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (inside < 0)
            close(open((dir + "/both").c_str(), O_CREAT | O_WRONLY, 0600));
        FILE* file = std::fopen((dir + "/counter").c_str(), "r");
        int value = 0;
        if (file)
        {
            if (std::fscanf(file, "%d", &value) != 1)
                value = 0;
            std::fclose(file);
        }
        usleep(200);
        file = std::fopen((dir + "/counter").c_str(), "w");
        if (file)
        {
            std::fprintf(file, "%d", value + 1);
            std::fclose(file);
        }
        if (inside >= 0)
        {
            close(inside);
            unlink((dir + "/inside").c_str());
        }
    }
    return 0;
}
} // namespace

// Two processes of one account start together on a lock file of the account's own that others could read
// (0644: copied, or changed by hand), three locked edits each: every round, never both inside the lock at
// once, and every increment kept; the lock file stays the same file, private from then on. (ZEK_LOCK_ROUNDS
// sets the rounds.)
TEST(FolderLock, TwoProcessesOnAnOlderLockFileNeverHoldItTogether)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string lock = dir.path + "/.~lock";
    const int rounds = roundsToRun();
    int overlapped = 0;
    int lost = 0;
    for (int round = 0; round < rounds; ++round)
    {
        std::filesystem::remove(lock);
        std::filesystem::remove(dir.path + "/counter");
        std::filesystem::remove(dir.path + "/both");
        close(open(lock.c_str(), O_CREAT | O_WRONLY, 0644));
        ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
        struct stat before
        {
        };
        ASSERT_EQ(stat(lock.c_str(), &before), 0);
        int start[2] = {-1, -1};
        ASSERT_EQ(pipe(start), 0);
        pid_t workers[2] = {-1, -1};
        for (pid_t& pid : workers)
        {
            pid = fork();
            if (pid == 0)
                _exit(worker(dir.path, start[0]));
        }
        ASSERT_EQ(write(start[1], "go", 2), 2);
        for (pid_t pid : workers)
        {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        close(start[0]);
        close(start[1]);
        overlapped += std::filesystem::exists(dir.path + "/both");
        FILE* file = std::fopen((dir.path + "/counter").c_str(), "r");
        int value = 0;
        if (file)
        {
            if (std::fscanf(file, "%d", &value) != 1)
                value = 0;
            std::fclose(file);
        }
        lost += 6 - value;
        struct stat after
        {
        };
        ASSERT_EQ(stat(lock.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(overlapped, 0);
    EXPECT_EQ(lost, 0);
    std::printf("[ lock race ] %d rounds: %d with both inside, %d increments lost\n", rounds, overlapped,
                lost);
}
