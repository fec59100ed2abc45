/*
 * Parses Windows security descriptor strings (SDDL) and maps their entries onto Unix ids and file
 * permissions. convertSddlToSd() cuts the text into sections, and the parse helpers turn each list
 * into Ace entries; one bad part makes the whole result invalid. isAccessAllowed() and
 * fileModeFromSd() then walk the D list from front to back, so the order of entries matters. The S
 * list holds labels, which are parsed and stored but which neither of the two consults.
 * initializeComSecurity() runs this path on a built-in descriptor and sets the process umask from
 * the result.
 */
#include "base/win/security_helpers.h"

#include "base/logging.h"
#include "base/strings/unicode.h"
#include "base/win/user_account.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace base::win {

namespace {

// Bits 0x1 and 0x2 are read and write to accessFromMask(), and both accounts match uid 0 in
// Sid::matches(), so this gives root read and write and gives group and others nothing.
constexpr char kComSecurityDescriptor[] = "O:SYG:SYD:(A;;0x3;;;SY)(A;;0x3;;;LS)";
constexpr char kComSecurityLabel[] = "S:(ML;;NX;;;ME)";

constexpr uint32_t GENERIC_ALL = 0x10000000;
constexpr uint32_t GENERIC_EXECUTE = 0x20000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t FILE_READ_DATA = 0x1;
constexpr uint32_t FILE_WRITE_DATA = 0x2;
constexpr uint32_t FILE_APPEND_DATA = 0x4;
constexpr uint32_t FILE_EXECUTE = 0x20;

struct NamedValue
{
    const char* name;
    uint32_t value;
};

// One table serves access entries and labels, which is why CC and NW can share the value 0x1. A
// code may parse and still grant nothing: accessFromMask() looks at none of the bits of RC, SD, WD
// or WO.
constexpr NamedValue kRights[] = {
    { "GA", GENERIC_ALL }, { "GR", GENERIC_READ }, { "GW", GENERIC_WRITE },
    { "GX", GENERIC_EXECUTE }, { "FA", 0x1F01FF }, { "FR", 0x120089 }, { "FW", 0x120116 },
    { "FX", 0x1200A0 }, { "RC", 0x20000 }, { "SD", 0x10000 }, { "WD", 0x40000 },
    { "WO", 0x80000 }, { "CC", 0x1 }, { "DC", 0x2 }, { "LC", 0x4 }, { "SW", 0x8 },
    { "RP", 0x10 }, { "WP", 0x20 }, { "DT", 0x40 }, { "LO", 0x80 }, { "CR", 0x100 },
    { "NW", 0x1 }, { "NR", 0x2 }, { "NX", 0x4 },
};

constexpr const char* kAceFlags[] = { "OI", "CI", "NP", "IO", "ID", "SA", "FA" };

struct SidAlias
{
    const char* alias;
    const char* text;
    Sid::Kind kind;
    uint32_t id;
};

// An account is found by its alias or its full text, compared exactly. In this table id is set for
// integrity levels only, where it repeats the last number: 0x2000 is the 8192 of S-1-16-8192.
constexpr SidAlias kSids[] = {
    { "SY", "S-1-5-18", Sid::Kind::SYSTEM, 0 },
    { "LS", "S-1-5-19", Sid::Kind::LOCAL_SERVICE, 0 },
    { "NS", "S-1-5-20", Sid::Kind::NETWORK_SERVICE, 0 },
    { "BA", "S-1-5-32-544", Sid::Kind::ADMINISTRATORS, 0 },
    { "BU", "S-1-5-32-545", Sid::Kind::USERS, 0 },
    { "WD", "S-1-1-0", Sid::Kind::EVERYONE, 0 },
    { "AU", "S-1-5-11", Sid::Kind::AUTHENTICATED_USERS, 0 },
    { "IU", "S-1-5-4", Sid::Kind::INTERACTIVE, 0 },
    { "CO", "S-1-3-0", Sid::Kind::CREATOR_OWNER, 0 },
    { "OW", "S-1-3-4", Sid::Kind::OWNER_RIGHTS, 0 },
    { "LW", "S-1-16-4096", Sid::Kind::INTEGRITY_LEVEL, 0x1000 },
    { "ME", "S-1-16-8192", Sid::Kind::INTEGRITY_LEVEL, 0x2000 },
    { "HI", "S-1-16-12288", Sid::Kind::INTEGRITY_LEVEL, 0x3000 },
    { "SI", "S-1-16-16384", Sid::Kind::INTEGRITY_LEVEL, 0x4000 },
};

// Takes bare digits in base 10 or 16, with no sign, space or prefix. After a failure value may
// hold a partial number.
bool parseNumber(std::string_view text, int base, uint64_t limit, uint64_t* value)
{
    if (text.empty())
        return false;
    *value = 0;
    for (char ch : text)
    {
        int digit;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (base == 16 && ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (base == 16 && ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        else
            return false;
        *value = *value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checking after each digit keeps the product from wrapping: even from the largest limit
        // used here, 0xFFFFFFFFFFFF, one more digit stays far below 64 bits.
        if (*value > limit)
            return false;
    }
    return true;
}

bool parseSid(std::string_view text, Sid* sid)
{
    for (const SidAlias& alias : kSids)
    {
        if (text == alias.alias || text == alias.text)
        {
            sid->kind = alias.kind;
            sid->id = alias.id;
            return true;
        }
    }

    if (text.rfind("S-1-", 0) != 0)
        return false;

    // The first part is the authority, the others are sub-authorities. For the last part dash is
    // npos, and substr() cuts the huge length down to what is left. An empty part, as in "S-1-5-",
    // fails in parseNumber().
    std::vector<uint64_t> parts;
    size_t start = 4;
    while (true)
    {
        const size_t dash = text.find('-', start);
        uint64_t value;
        if (!parseNumber(text.substr(start, dash - start), 10, 0xFFFFFFFFFFFFull, &value))
            return false;
        parts.push_back(value);
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    if (parts.size() < 2 || parts.size() > 16)
        return false;

    // S-1-22-1-1000 is uid 1000 and S-1-22-2-1000 is gid 1000. 0xFFFFFFFF is kept out because it
    // is -1 as a uid_t or gid_t, which system calls take as "no id"; such a text ends up as OTHER.
    if (parts.size() == 3 && parts[0] == 22 && (parts[1] == 1 || parts[1] == 2) &&
        parts[2] < 0xFFFFFFFFull)
    {
        sid->kind = parts[1] == 1 ? Sid::Kind::UNIX_USER : Sid::Kind::UNIX_GROUP;
        sid->id = static_cast<uint32_t>(parts[2]);
        return true;
    }
    // Well formed but without a Unix counterpart: accepted so that the descriptor still parses,
    // though Sid::matches() is false for it.
    sid->kind = Sid::Kind::OTHER;
    sid->id = 0;
    return true;
}

// Takes either a hexadecimal number such as 0x3 or a run of two-letter codes whose values are
// combined: GRGW gives 0xC0000000. An empty field fails, while parseAceFlags() accepts one.
bool parseRights(std::string_view text, uint32_t* mask)
{
    *mask = 0;
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
    {
        uint64_t value;
        if (!parseNumber(text.substr(2), 16, 0xFFFFFFFFull, &value))
            return false;
        *mask = static_cast<uint32_t>(value);
        return true;
    }
    if (text.empty() || text.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 2)
    {
        const std::string_view code = text.substr(i, 2);
        auto it = std::find_if(std::begin(kRights), std::end(kRights),
                               [code](const NamedValue& right) { return code == right.name; });
        if (it == std::end(kRights))
            return false;
        *mask |= it->value;
    }
    return true;
}

// Only checks that the codes are known; the flags themselves are not kept in the entry.
bool parseAceFlags(std::string_view text)
{
    if (text.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 2)
    {
        const std::string_view flag = text.substr(i, 2);
        if (std::find(std::begin(kAceFlags), std::end(kAceFlags), flag) == std::end(kAceFlags))
            return false;
    }
    return true;
}

// "(type;flags;rights;object;inherited object;account)".
bool parseAce(std::string_view text, bool label_list, Ace* ace)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true)
    {
        const size_t semicolon = text.find(';', start);
        fields.push_back(text.substr(start, semicolon - start));
        if (semicolon == std::string_view::npos)
            break;
        start = semicolon + 1;
    }
    // "A;;0x3;;;SY" splits into A, empty, 0x3, empty, empty, SY. Entries tied to an object type
    // are refused, so both object fields must be empty.
    if (fields.size() != 6 || !fields[3].empty() || !fields[4].empty())
        return false;

    // The list decides which types are valid: A and D in the D section, ML in the S section. Any
    // other type fails the whole descriptor.
    if (!label_list && fields[0] == "A")
        ace->type = Ace::Type::ALLOW;
    else if (!label_list && fields[0] == "D")
        ace->type = Ace::Type::DENY;
    else if (label_list && fields[0] == "ML")
        ace->type = Ace::Type::MANDATORY_LABEL;
    else
        return false;

    if (!parseAceFlags(fields[1]) || !parseRights(fields[2], &ace->mask) ||
        !parseSid(fields[5], &ace->sid))
    {
        return false;
    }
    // A label names an integrity level, and only a label does.
    return (ace->type == Ace::Type::MANDATORY_LABEL) ==
           (ace->sid.kind == Sid::Kind::INTEGRITY_LEVEL);
}

// "P", "AI", "AR" and friends before the first entry; they change nothing here.
bool parseListFlags(std::string_view text)
{
    static constexpr const char* kFlags[] = { "P", "AI", "AR", "NO_ACCESS_CONTROL" };
    while (!text.empty())
    {
        bool found = false;
        for (const char* flag : kFlags)
        {
            if (text.rfind(flag, 0) == 0)
            {
                text.remove_prefix(strlen(flag));
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// Appends entries as it goes, so a failure can leave some in aces; convertSddlToSd() then drops
// the whole descriptor.
bool parseList(std::string_view text, bool label_list, std::vector<Ace>* aces)
{
    const size_t first = text.find('(');
    if (!parseListFlags(text.substr(0, first)))
        return false;
    if (first == std::string_view::npos)
        return true;

    text.remove_prefix(first);
    while (!text.empty())
    {
        if (text.front() != '(')
            return false;
        const size_t close = text.find(')');
        if (close == std::string_view::npos)
            return false;
        Ace ace;
        if (!parseAce(text.substr(1, close - 1), label_list, &ace))
            return false;
        aces->push_back(ace);
        text.remove_prefix(close + 1);
    }
    return true;
}

bool userGroups(uid_t uid, std::vector<gid_t>* groups)
{
    UserAccount account;
    return UserAccount::fromUid(uid, &account) && account.groups(groups);
}

} // namespace

// Service and administrator accounts stand for root, and the broad groups for everybody. owner is
// the owner of the object being checked. A UNIX_GROUP entry matches only through the groups passed
// in, so the caller has to collect them first.
bool Sid::matches(uid_t uid, const std::vector<gid_t>& groups, uid_t owner) const
{
    switch (kind)
    {
        case Kind::SYSTEM:
        case Kind::LOCAL_SERVICE:
        case Kind::NETWORK_SERVICE:
        case Kind::ADMINISTRATORS:
            return uid == 0;
        case Kind::USERS:
        case Kind::EVERYONE:
        case Kind::AUTHENTICATED_USERS:
        case Kind::INTERACTIVE:
            return true;
        case Kind::CREATOR_OWNER:
        case Kind::OWNER_RIGHTS:
            return uid == owner;
        case Kind::UNIX_USER:
            return uid == id;
        case Kind::UNIX_GROUP:
            return std::find(groups.begin(), groups.end(), static_cast<gid_t>(id)) != groups.end();
        case Kind::INTEGRITY_LEVEL:
        case Kind::OTHER:
            return false;
    }
    return false;
}

ScopedSd convertSddlToSd(std::u16string_view sddl)
{
    const std::string text = utf8FromUtf16(sddl);
    ScopedSd sd;

    // Sections start with "O:", "G:", "D:" or "S:"; each may appear once.
    bool seen[4] = {};
    size_t position = 0;
    bool ok = !text.empty();
    while (ok && position < text.size())
    {
        // Only the first section can fail here: a later one starts where the scan below found a
        // section letter and a colon.
        if (position + 1 >= text.size() || text[position + 1] != ':')
        {
            ok = false;
            break;
        }
        const char section = text[position];
        const size_t begin = position + 2;
        // The section ends where the next "X:" starts outside an entry.
        size_t end = begin;
        // Counts open brackets, so that a letter and colon inside an entry do not end the section.
        // In "O:SYG:SY" the scan starts at offset 2 and stops at the G at offset 4, leaving SY as
        // the body.
        int depth = 0;
        while (end < text.size())
        {
            const char ch = text[end];
            if (ch == '(')
                ++depth;
            else if (ch == ')')
                --depth;
            else if (depth == 0 && end + 1 < text.size() && text[end + 1] == ':' &&
                     (ch == 'O' || ch == 'G' || ch == 'D' || ch == 'S'))
            {
                break;
            }
            ++end;
        }
        const std::string_view body = std::string_view(text).substr(begin, end - begin);
        const int index = section == 'O' ? 0 : section == 'G' ? 1 : section == 'D' ? 2
                                                                 : section == 'S' ? 3 : -1;
        if (index < 0 || seen[index])
        {
            ok = false;
            break;
        }
        seen[index] = true;

        Sid sid;
        switch (section)
        {
            case 'O':
                ok = parseSid(body, &sid);
                sd.owner_ = sid;
                break;
            case 'G':
                ok = parseSid(body, &sid);
                sd.group_ = sid;
                break;
            case 'D':
                // Set even when the list is empty, because the two cases are opposites: no D
                // section allows everything, an empty one allows nothing.
                sd.has_dacl_ = true;
                ok = parseList(body, false, &sd.dacl_);
                break;
            case 'S':
                ok = parseList(body, true, &sd.sacl_);
                break;
        }
        position = end;
    }

    if (!ok)
    {
        PLOG_CODE(WARNING, EINVAL) << "ConvertStringSecurityDescriptorToSecurityDescriptorW failed";
        // A fresh object instead of sd, which may be half filled by now. isAccessAllowed() and
        // fileModeFromSd() both treat an invalid descriptor as granting nothing.
        return ScopedSd();
    }
    sd.valid_ = true;
    return sd;
}

// One bit out of a group is enough. FR (0x120089) contains 0x1 but no write or execute bit, so it
// gives read alone; GENERIC_ALL gives all three. Bits outside the groups are dropped.
uint32_t accessFromMask(uint32_t mask)
{
    uint32_t access = 0;
    if (mask & (GENERIC_ALL | GENERIC_READ | FILE_READ_DATA))
        access |= ACCESS_READ;
    if (mask & (GENERIC_ALL | GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA))
        access |= ACCESS_WRITE;
    if (mask & (GENERIC_ALL | GENERIC_EXECUTE | FILE_EXECUTE))
        access |= ACCESS_EXECUTE;
    return access;
}

bool isAccessAllowed(const ScopedSd& sd, uid_t uid, uid_t owner, uint32_t access)
{
    if (!sd.isValid())
        return false;
    if (!sd.hasDacl())
        return true;

    std::vector<gid_t> groups;
    userGroups(uid, &groups);

    uint32_t granted = 0;
    for (const Ace& ace : sd.dacl())
    {
        if (!ace.sid.matches(uid, groups, owner))
            continue;
        const uint32_t rights = accessFromMask(ace.mask);
        // A deny entry ends the walk only if it hits a right that was asked for and not yet
        // granted. With a deny of GW before an allow of GA, both for WD, a read request passes the
        // first entry and succeeds at the second, while a write request fails at once.
        if (ace.type == Ace::Type::DENY && (rights & access & ~granted))
            return false;
        if (ace.type == Ace::Type::ALLOW)
            granted |= rights;
        // Rights add up over the entries, so one may give read and a later one write. Once
        // everything asked for is there, later denials no longer count.
        if ((granted & access) == access)
            return true;
    }
    return false;
}

// Folds the D list into the three permission classes. An entry for some other user or group has no
// class to go to and is left out, so for those ids isAccessAllowed() may answer differently.
mode_t fileModeFromSd(const ScopedSd& sd, uid_t owner, gid_t group)
{
    if (!sd.isValid())
        return 0;
    if (!sd.hasDacl())
        return 0777;

    // The first entry to name a right settles it for a class. Denying GW and then allowing GA to
    // WD leaves read and execute; in the other order all three stay, since the denial skips bits
    // already granted.
    uint32_t owner_bits = 0;
    uint32_t group_bits = 0;
    uint32_t other_bits = 0;
    uint32_t owner_denied = 0;
    uint32_t group_denied = 0;
    uint32_t other_denied = 0;

    for (const Ace& ace : sd.dacl())
    {
        const uint32_t rights = accessFromMask(ace.mask);
        const bool deny = ace.type == Ace::Type::DENY;
        const Sid& sid = ace.sid;

        const bool for_all = sid.kind == Sid::Kind::EVERYONE ||
                             sid.kind == Sid::Kind::AUTHENTICATED_USERS ||
                             sid.kind == Sid::Kind::INTERACTIVE || sid.kind == Sid::Kind::USERS;
        // With an empty group list, a UNIX_GROUP entry never counts for the owner. SYSTEM,
        // ADMINISTRATORS and the service accounts count only when owner is 0.
        const bool for_owner = for_all || sid.matches(owner, {}, owner);
        const bool for_group = for_all || (sid.kind == Sid::Kind::UNIX_GROUP && sid.id == group);

        // What a class was denied first cannot be granted by a later entry.
        if (for_owner)
            (deny ? owner_denied : owner_bits) |= rights & ~(deny ? owner_bits : owner_denied);
        if (for_group)
            (deny ? group_denied : group_bits) |= rights & ~(deny ? group_bits : group_denied);
        if (for_all)
            (deny ? other_denied : other_bits) |= rights & ~(deny ? other_bits : other_denied);
    }

    // The shifts need ACCESS_ values that fit into one octal digit of a mode.
    return static_cast<mode_t>((owner_bits << 6) | (group_bits << 3) | other_bits);
}

// Gives the form that parseSid() reads back as UNIX_USER: uid 1000 becomes S-1-22-1-1000.
std::string userSidString(uid_t uid)
{
    return "S-1-22-1-" + std::to_string(uid);
}

// The umask belongs to the whole process and affects only what is created afterwards, so the order
// of this call and any file creation matters. The built-in descriptor yields no group or other
// bits, which makes the umask 077. On failure the umask stays as it was.
bool initializeComSecurity()
{
    const ScopedSd sd =
        convertSddlToSd(utf16FromUtf8(std::string(kComSecurityDescriptor) + kComSecurityLabel));
    if (!sd.isValid())
    {
        LOG(WARNING) << "Failed to create a security descriptor";
        return false;
    }

    // Group and others get what the descriptor gives them besides the system account: nothing.
    // The process's own account keeps its rights on what it creates.
    umask(static_cast<mode_t>(~fileModeFromSd(sd, 0, 0) & 077));
    return true;
}

} // namespace base::win
