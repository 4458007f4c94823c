#include "CFolderPolicy.h"

#include "CBuffer.h"

#include "CArray.h"

#include <atomic>
#include <mutex>
#include <new>
#include <unistd.h>

namespace zek
{

namespace
{
// An opened folder's answer, kept while the folder's owner, group and mode and the account database stay as
// they were: all that the answer depends on. Not its change time, which every save in the folder changes.
struct KeptAnswer
{
    uint64_t device = 0;
    uint64_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    uid_t account = 0;
    uint64_t database = 0; // the account database's stamp
    CAccountDatabase* from = nullptr;
    CFolderPolicy::Answer answer = CFolderPolicy::Answer::kYes;

    bool operator==(const KeptAnswer& o) const noexcept
    {
        return device == o.device && inode == o.inode && owner == o.owner && group == o.group &&
               mode == o.mode && account == o.account && database == o.database && from == o.from;
    }
};

// The store folders of a process are few (each store's base and the folders below it): a small ring.
constexpr int kKeptAnswers = 32;
std::mutex g_kept;
KeptAnswer g_answers[kKeptAnswers];
int g_answerCount = 0;
int g_nextAnswer = 0;
std::atomic<CAccountDatabase*> g_accounts{nullptr};

bool keptAnswer(KeptAnswer& key) noexcept
{
    std::lock_guard<std::mutex> guard(g_kept);
    for (int i = 0; i < g_answerCount; ++i)
    {
        if (g_answers[i] == key)
        {
            key.answer = g_answers[i].answer;
            return true;
        }
    }
    return false;
}

void keepAnswer(const KeptAnswer& answer) noexcept
{
    std::lock_guard<std::mutex> guard(g_kept);
    g_answers[g_nextAnswer] = answer;
    g_nextAnswer = (g_nextAnswer + 1) % kKeptAnswers;
    g_answerCount = g_answerCount < kKeptAnswers ? g_answerCount + 1 : kKeptAnswers;
}

// The facts of one group, gathered from the listings: the member names of its entries first (resolved after
// the listing), then the accounts that name it as their primary group.
class GroupFacts final : public CAccountDatabase::Visitor
{
public:
    GroupFacts(gid_t gid, uid_t account) noexcept : m_gid(gid), m_account(account) {}

    void group(gid_t gid, const char* const* members) noexcept override
    {
        if (gid != m_gid)
            return;
        facts.known = true;
        for (const char* const* member = members; *member; ++member)
        {
            if (!names.add(new (std::nothrow) CString(*member)))
                facts.others = true; // a name the rule could not keep cannot be told from another's
        }
    }
    void account(uid_t uid, gid_t primary) noexcept override
    {
        if (primary != m_gid)
            return;
        if (uid == m_account)
            facts.account = true;
        else
            facts.others = true;
    }
    ~GroupFacts()
    {
        for (CString* name : names)
            delete name;
    }

    CFolderPolicy::Group facts;
    CArray<CString*> names;

private:
    gid_t m_gid;
    uid_t m_account;
};
} // namespace

CFolderPolicy::Answer CFolderPolicy::mayWrite(uid_t account, uid_t owner, mode_t mode,
                                              const Group& group) noexcept
{
    if (!S_ISDIR(mode))
        return Answer::kNotFolder;
    if (owner != account)
        return Answer::kOtherOwner;
    if ((mode & S_IWOTH) != 0)
        return Answer::kOthersMayWrite;
    if ((mode & S_IWGRP) != 0 && !(group.known && group.account && !group.others))
        return Answer::kOthersMayWrite;
    return Answer::kYes;
}

CFolderPolicy::Answer CFolderPolicy::mayWrite(uid_t account, const struct stat& folder) noexcept
{
    // The database is asked only where its answer can change the verdict.
    const bool groupMatters = S_ISDIR(folder.st_mode) && folder.st_uid == account &&
                              (folder.st_mode & (S_IWGRP | S_IWOTH)) == S_IWGRP;
    if (!groupMatters)
        return mayWrite(account, folder.st_uid, folder.st_mode, Group{});
    CAccountDatabase& database = accounts();
    KeptAnswer key;
    key.device = uint64_t(folder.st_dev);
    key.inode = uint64_t(folder.st_ino);
    key.owner = folder.st_uid;
    key.group = folder.st_gid;
    key.mode = folder.st_mode;
    key.account = account;
    key.database = database.stamp();
    key.from = &database;
    if (keptAnswer(key))
        return key.answer;
    key.answer = mayWrite(account, folder.st_uid, folder.st_mode, groupOf(folder.st_gid, account, database));
    keepAnswer(key);
    return key.answer;
}

CFolderPolicy::Group CFolderPolicy::groupOf(gid_t gid, uid_t account, CAccountDatabase& database) noexcept
{
    GroupFacts gathered(gid, account);
    // The account's own groups as the system resolves them, directory services included.
    CString name;
    gid_t primary = 0;
    if (database.accountOf(account, name, primary) &&
        (primary == gid || database.inGroup(name, primary, gid)))
        gathered.facts.account = true;
    // Every entry of the gid: a listing not whole cannot tell that no other account is in it.
    if (!database.eachGroup(gathered))
        gathered.facts.others = true;
    for (const CString* member : gathered.names)
    {
        CBuffer<uint8_t> bytes;
        uid_t uid = 0;
        if (member->toUTF8(bytes) && database.uidOf(reinterpret_cast<const char*>(bytes.data()), uid) &&
            uid == account)
            gathered.facts.account = true;
        else
            gathered.facts.others = true; // another account, or a name the rule cannot tell from one
        if (gathered.facts.others)
            break;
    }
    // Primary groups: every account that names the gid, unless another is known already.
    if (gathered.facts.known && !gathered.facts.others && !database.eachAccount(gathered))
        gathered.facts.others = true;
    return gathered.facts;
}

void CFolderPolicy::useAccounts(CAccountDatabase* database) noexcept
{
    g_accounts.store(database, std::memory_order_release);
    std::lock_guard<std::mutex> guard(g_kept);
    g_answerCount = 0;
    g_nextAnswer = 0;
}

CAccountDatabase& CFolderPolicy::accounts() noexcept
{
    CAccountDatabase* database = g_accounts.load(std::memory_order_acquire);
    return database ? *database : CAccountDatabase::system();
}

bool CFolderPolicy::mayFollow(uid_t account, uid_t linkOwner, uid_t targetOwner) noexcept
{
    return linkOwner == account && targetOwner == account;
}

bool CFolderPolicy::mayFollowLink(uid_t account, uid_t linkOwner) noexcept
{
    return linkOwner == account;
}

bool CFolderPolicy::mayWriteThroughLink(uid_t account, uid_t linkOwner) noexcept
{
    return account != 0 && linkOwner == account;
}

CFolderPolicy::Replace CFolderPolicy::mayReplace(uid_t account, bool present, uid_t owner, mode_t mode,
                                                 nlink_t links) noexcept
{
    if (!present || !S_ISREG(mode) || (links > 1 && owner != account))
        return Replace::kAsNew;
    if ((mode & S_IWUSR) == 0)
        return Replace::kReadOnly;
    if (owner != account && account != 0)
        return Replace::kOtherOwner;
    return Replace::kYes;
}

bool CFolderPolicy::ownsFile(uid_t account, uid_t owner, mode_t mode) noexcept
{
    return S_ISREG(mode) && owner == account;
}

CString CFolderPolicy::accountName(uid_t uid) noexcept
{
    CString name;
    gid_t primary = 0;
    if (accounts().accountOf(uid, name, primary))
        return name;
    return CString(CString("account "), CString::fromInt64(int64_t(uid)));
}

void CFolderPolicy::Problems::add(const Problem& problem) noexcept
{
    if (count < kMax)
        items[count++] = problem;
}

namespace
{
CString withoutSlash(const CString& path) noexcept
{
    CString plain(path);
    while (plain.length() > 1 && plain.charAt(plain.length() - 1) == '/')
        plain = plain.substr(0, plain.length() - 1);
    return plain;
}

CString quoted(const CString& path, bool slash) noexcept
{
    const CString plain = withoutSlash(path);
    CString text("'");
    text.append(plain);
    if (slash && plain.length() > 1)
        text.append("/");
    text.append("'");
    return text;
}

// "'<path>/' belongs to ...", for one refused folder.
CString problemText(const CFolderPolicy::Problem& problem) noexcept
{
    using Answer = CFolderPolicy::Answer;
    CString text(problem.link ? "the link " : "");
    text.append(quoted(problem.folder, !problem.link));
    if (problem.link)
        text.append(CString(", which is not this account's own with a folder of its own,"));
    else if (problem.answer == Answer::kOthersMayWrite)
    {
        text.append(CString(" belongs to "));
        text.append(CFolderPolicy::accountName(problem.owner));
        text.append(CString(" but other accounts may write in it"));
    }
    else if (problem.answer == Answer::kOtherOwner)
    {
        text.append(CString(" belongs to "));
        text.append(CFolderPolicy::accountName(problem.owner));
        text.append(CString(", not to "));
        text.append(CFolderPolicy::accountName(geteuid()));
    }
    else
        text.append(CString(" is not a folder"));
    return text;
}

// The way out of one refused folder: its write bits removed, or it moved away (the account may rename in the
// folder above it), or the program run as its owner.
CString wayOut(const CFolderPolicy::Problem& problem) noexcept
{
    if (!problem.link && problem.answer == CFolderPolicy::Answer::kOthersMayWrite)
        return CString(CString("To use it, remove its write bits: chmod go-w "),
                       quoted(problem.folder, true));
    if (problem.movable)
    {
        CString text("To use your own, move it away: mv ");
        text.append(quoted(problem.folder, false));
        text.append(" ");
        text.append(quoted(CString(withoutSlash(problem.folder), ".moved"), false));
        return text;
    }
    if (!problem.link && problem.answer == CFolderPolicy::Answer::kOtherOwner)
        return CString(CString("To use it, run as "), CFolderPolicy::accountName(problem.owner));
    return CString();
}
} // namespace

CString CFolderPolicy::refusalText(const Problems& problems) noexcept
{
    CString text;
    for (int i = 0; i < problems.count; ++i)
    {
        // The first one opens the message with what it costs and its way out; the ones below it are named
        // (the message window holds no more): the next message, once the first is mended, gives theirs.
        text.append(CString(i == 0 ? "The settings folder " : " Below it, "));
        if (i == 0 && problems.items[i].link)
            text.append(CString("is reached through "));
        text.append(problemText(problems.items[i]));
        text.append(
            i == 0 ? CString("; it is not read and nothing is saved there: the factory settings are used.")
                   : CString("."));
        const CString out = i == 0 ? wayOut(problems.items[i]) : CString();
        if (!out.isEmpty())
        {
            text.append(" ");
            text.append(out);
            text.append(".");
        }
    }
    return text;
}

} // namespace zek
