#ifndef BASE_WIN_SECURITY_HELPERS_H
#define BASE_WIN_SECURITY_HELPERS_H

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::win {

// Who an entry of a security descriptor names. The well-known accounts map onto Unix identities:
// the system and service accounts and the administrators are root; everyone, authenticated and
// interactive users and the users group are any account; "S-1-22-1-<uid>" and "S-1-22-2-<gid>"
// are one Unix user or group; the owner entries are the object's owner. Integrity levels only
// label and never grant.
struct Sid
{
    enum class Kind
    {
        SYSTEM, LOCAL_SERVICE, NETWORK_SERVICE, ADMINISTRATORS, USERS, EVERYONE,
        AUTHENTICATED_USERS, INTERACTIVE, CREATOR_OWNER, OWNER_RIGHTS,
        UNIX_USER, UNIX_GROUP, INTEGRITY_LEVEL, OTHER
    };

    Kind kind = Kind::OTHER;
    uint32_t id = 0;  // The uid, the gid or the integrity level.

    // Whether the entry names the account |uid| (with |groups|) for an object owned by |owner|.
    bool matches(uid_t uid, const std::vector<gid_t>& groups, uid_t owner) const;
};

struct Ace
{
    enum class Type { ALLOW, DENY, MANDATORY_LABEL };

    Type type = Type::ALLOW;
    uint32_t mask = 0;
    Sid sid;
};

// A security descriptor read from its text form: owner, primary group, the access list (absent:
// everyone may do everything) and the label list. Empty when the text could not be read.
class ScopedSd
{
public:
    bool isValid() const { return valid_; }

    const std::optional<Sid>& owner() const { return owner_; }
    const std::optional<Sid>& group() const { return group_; }
    bool hasDacl() const { return has_dacl_; }
    const std::vector<Ace>& dacl() const { return dacl_; }
    const std::vector<Ace>& sacl() const { return sacl_; }

private:
    friend ScopedSd convertSddlToSd(std::u16string_view sddl);

    bool valid_ = false;
    std::optional<Sid> owner_;
    std::optional<Sid> group_;
    bool has_dacl_ = false;
    std::vector<Ace> dacl_;
    std::vector<Ace> sacl_;
};

// Reads the descriptor language (owner "O:", group "G:", access list "D:", label list "S:" with
// entries "(type;flags;rights;;;account)"); empty with a warning when the text is malformed.
ScopedSd convertSddlToSd(std::u16string_view sddl);

// What the descriptor's rights mean for files and sockets.
enum Access : uint32_t
{
    ACCESS_READ = 4,
    ACCESS_WRITE = 2,
    ACCESS_EXECUTE = 1
};

// The Unix rights an entry's mask gives (ACCESS_* bits).
uint32_t accessFromMask(uint32_t mask);

// Whether the account |uid| gets all of |access| (ACCESS_* bits) on an object owned by |owner|:
// the access list is read in order, a deny entry that names the account refuses what it denies.
bool isAccessAllowed(const ScopedSd& sd, uid_t uid, uid_t owner, uint32_t access);

// The file mode bits (rwx for owner, group and others) that carry the descriptor for an object
// owned by |owner| with the group |group|.
mode_t fileModeFromSd(const ScopedSd& sd, uid_t owner, gid_t group);

// The account name of a Unix user in descriptor texts, "S-1-22-1-<uid>".
std::string userSidString(uid_t uid);

// Applies the service's process-wide security: only the system account may reach what the service
// makes, so the process creates its files and folders for its own account only (umask 077).
bool initializeComSecurity();

} // namespace base::win

#endif // BASE_WIN_SECURITY_HELPERS_H
