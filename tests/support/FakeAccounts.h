// An account database a test feeds (CAccountDatabase): accounts with their primary groups, group entries (a
// gid may have several, as two lines of the group file), the groups the system resolves for an account beside
// them (getgrouplist: a directory service's), and whether each listing is whole. Counts its listings, so that
// a test sees when the rule asked again.
//
// Life cycle: installed with CFolderPolicy::useAccounts(&fake) and taken out (useAccounts(nullptr)) before it
// goes. Threads: the test's; the rule asks it from the thread that judges.
#pragma once

#include "CAccountDatabase.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{

class FakeAccounts final : public CAccountDatabase
{
public:
    struct Account
    {
        uid_t uid;
        gid_t primary;
        std::string name;
    };
    struct Group
    {
        gid_t gid;
        std::vector<std::string> members;
    };

    std::vector<Account> accounts;
    std::vector<Group> groups;
    std::vector<std::pair<std::string, gid_t>> resolved; // groups of an account only the system resolves
    bool accountsWhole = true;
    bool groupsWhole = true;
    uint64_t version = 1; // a change of the database
    std::atomic<int> listings{0};

    bool eachAccount(Visitor& visitor) noexcept override
    {
        ++listings;
        for (const Account& a : accounts)
            visitor.account(a.uid, a.primary);
        return accountsWhole;
    }
    bool eachGroup(Visitor& visitor) noexcept override
    {
        ++listings;
        for (const Group& g : groups)
        {
            std::vector<const char*> names;
            for (const std::string& m : g.members)
                names.push_back(m.c_str());
            names.push_back(nullptr);
            visitor.group(g.gid, names.data());
        }
        return groupsWhole;
    }
    bool uidOf(const char* name, uid_t& uid) noexcept override
    {
        for (const Account& a : accounts)
            if (a.name == name)
            {
                uid = a.uid;
                return true;
            }
        return false;
    }
    bool accountOf(uid_t uid, CString& name, gid_t& primary) noexcept override
    {
        for (const Account& a : accounts)
            if (a.uid == uid)
            {
                name = CString(a.name.c_str());
                primary = a.primary;
                return true;
            }
        return false;
    }
    bool inGroup(const CString& name, gid_t primary, gid_t gid) noexcept override
    {
        if (primary == gid)
            return true;
        CBuffer<uint8_t> bytes;
        if (!name.toUTF8(bytes))
            return false;
        const std::string who(reinterpret_cast<const char*>(bytes.data()));
        for (const Group& g : groups)
            for (const std::string& m : g.members)
                if (g.gid == gid && m == who)
                    return true;
        for (const auto& [account, group] : resolved)
            if (account == who && group == gid)
                return true;
        return false;
    }
    uint64_t stamp() noexcept override { return version; }

    // count accounts "user<n>" from uid first on, each in its own private group.
    void addMany(uid_t first, int count)
    {
        accounts.reserve(accounts.size() + size_t(count));
        groups.reserve(groups.size() + size_t(count));
        for (int i = 0; i < count; ++i)
        {
            const uid_t uid = first + uid_t(i);
            accounts.push_back({uid, gid_t(uid), "user" + std::to_string(uid)});
            groups.push_back({gid_t(uid), {}});
        }
    }
};

} // namespace zek::test
