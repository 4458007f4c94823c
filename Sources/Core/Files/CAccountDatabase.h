// The accounts and groups of the system, as the folder rule (CFolderPolicy) asks for them: behind an
// interface, so that the rule is judged for any set of accounts and groups (a test hands in its own) without
// root. system() is the C library's database (passwd and group through the name service switch).
//
// A listing says whether it was whole: a look-up that failed, or a source of the name service switch that
// does not list its accounts (a directory service, as sssd, LDAP or winbind without enumeration), leaves it
// incomplete, and the rule then cannot tell that no other account is in a group.
//
// Threads: any; the system's listings run one at a time (the C library keeps one position per process).
#pragma once

#include "CString.h"

#include <cstdint>
#include <sys/types.h>

namespace zek
{

class CAccountDatabase
{
public:
    // What a listing hands on, one entry at a time.
    class Visitor
    {
    public:
        // An account and its primary group.
        virtual void account(uid_t uid, gid_t primary) noexcept;
        // One group entry (a gid may have several), its members' names ending in a null.
        virtual void group(gid_t gid, const char* const* members) noexcept;

    protected:
        ~Visitor() = default;
    };

    virtual ~CAccountDatabase() = default;

    // Every account listed, to visitor.account; false when the listing was not whole.
    virtual bool eachAccount(Visitor& visitor) noexcept = 0;
    // Every group entry listed, to visitor.group; false when the listing was not whole.
    virtual bool eachGroup(Visitor& visitor) noexcept = 0;
    // The account named name; false when none is (or the look-up failed).
    virtual bool uidOf(const char* name, uid_t& uid) noexcept = 0;
    // The name and primary group of the account uid; false when there is none.
    virtual bool accountOf(uid_t uid, CString& name, gid_t& primary) noexcept = 0;
    // Is the account name (of primary group primary) in group gid as the system resolves its groups
    // (getgrouplist: every source, the directory services' included)?
    virtual bool inGroup(const CString& name, gid_t primary, gid_t gid) noexcept = 0;
    // A value that changes whenever the database may have changed (its files, its sources).
    virtual uint64_t stamp() noexcept = 0;

    // The system's database.
    static CAccountDatabase& system() noexcept;
};

} // namespace zek
