/*
 * Keeps the host's settings as named values in a map that is loaded from a JSON file on
 * construction. Getters supply defaults and, for some values, bring what is stored into range;
 * setters change only the map. The file is written by writeFile or, if something changed, by the
 * destructor, and neither touches a file that could not be read. The static password functions go
 * with the stored hash and salt: createPasswordHash makes the pair, and isValidPassword loads the
 * file afresh and checks a password against it.
 */
#include "host/host_settings.h"

#include "base/crypto/password_hash.h"
#include "base/crypto/random.h"
#include "base/logging.h"
#include "base/peer/user_list.h"
#include "base/settings/json_settings.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace host {

namespace {

// These names are the format of the file. After renaming one, the value stored under the old name
// is no longer found and the getter falls back to its default.
constexpr char kTcpPort[] = "TcpPort";
constexpr char kRouterEnabled[] = "RouterEnabled";
constexpr char kRouterAddress[] = "RouterAddress";
constexpr char kRouterPort[] = "RouterPort";
constexpr char kRouterPublicKey[] = "RouterPublicKey";
constexpr char kUsers[] = "Users";
constexpr char kSeedKey[] = "SeedKey";
constexpr char kUpdateServer[] = "UpdateServer";
constexpr char kPreferredVideoCapturer[] = "PreferredVideoCapturer";
constexpr char kPasswordProtection[] = "PasswordProtection";
constexpr char kPasswordHash[] = "PasswordHash";
constexpr char kPasswordHashSalt[] = "PasswordHashSalt";
constexpr char kOneTimePassword[] = "OneTimePassword";
constexpr char kOneTimePasswordExpire[] = "OneTimePasswordExpire";
constexpr char kOneTimePasswordLength[] = "OneTimePasswordLength";
constexpr char kOneTimePasswordCharacters[] = "OneTimePasswordCharacters";
constexpr char kConnConfirm[] = "ConnConfirm";
constexpr char kConnConfirmNoUserAction[] = "ConnConfirmNoUserAction";
constexpr char kAutoConnConfirmInterval[] = "AutoConnConfirmInterval";
constexpr char kApplicationShutdownDisabled[] = "ApplicationShutdownDisabled";

// Used only when a seed key is made; a stored key of another length stays in use as long as it is
// not empty.
constexpr size_t kSeedKeySize = 64;
// Applies to new hashes only. isValidPassword uses the stored salt at whatever length it has, so
// changing this leaves existing passwords valid.
constexpr size_t kPasswordSaltSize = 256;

// In milliseconds: 86,400,000 / 1,000 / 3,600 is 24 hours.
constexpr int64_t kMaxOneTimePasswordExpire = 86400000;
constexpr int32_t kMinOneTimePasswordLength = 6;
constexpr int32_t kMaxOneTimePasswordLength = 16;
// The mask of the bits that count as a character class, 7 in all; oneTimePasswordCharacters
// requires at least one of them.
constexpr uint32_t kOneTimePasswordClasses = 1 | 2 | 4;
constexpr uint32_t kDefaultOneTimePasswordCharacters = 4;
// In milliseconds, so one minute.
constexpr int64_t kMaxAutoConnConfirmInterval = 60000;

} // namespace

// Deployment values of the maker's services; "invalid" names never resolve, so an installation
// that was not configured fails visibly rather than reaching a stranger.
const char16_t HostSettings::kDefaultRouterAddress[] = u"router.orvel.invalid";
const char16_t HostSettings::kDefaultUpdateServer[] = u"http://update.orvel.invalid:8080/api/ravlin";
const char HostSettings::kDefaultRouterPublicKey[] = "";

HostSettings::HostSettings()
    : HostSettings(defaultFilePath())
{
}

// With an empty path the settings live in memory only: nothing is read, the destructor writes
// nothing and writeFile returns false.
HostSettings::HostSettings(const std::filesystem::path& file)
    : path_(file)
{
    if (path_.empty())
        return;

    read_ok_ = base::JsonSettings::readFile(path_, settings_.loadMap(),
                                            base::JsonSettings::Encrypted::NO);
    // Whatever a failed read left in the map is dropped, so the getters give defaults instead of a
    // mix of defaults and half a file. The flag stays false for the life of the object and blocks
    // writing.
    if (!read_ok_)
        settings_.loadMap().clear();
}

HostSettings::~HostSettings()
{
    // A file that could not be read is left as it is; writeFile refuses it as well.
    if (settings_.isModified() && !path_.empty() && read_ok_)
    {
        base::JsonSettings::writeFile(path_, settings_.constMap(),
                                      base::JsonSettings::Encrypted::NO);
    }
}

// Writes at once and reports the outcome, for callers that have to know whether the settings were
// stored; the destructor has no way to tell them.
bool HostSettings::writeFile() const
{
    if (path_.empty() || !read_ok_)
        return false;
    return base::JsonSettings::writeFile(path_, settings_.constMap(),
                                         base::JsonSettings::Encrypted::NO);
}

namespace {
// Shared by the whole process and in force until it is set to an empty path again.
std::filesystem::path g_file_path_for_testing;
} // namespace

// static
void HostSettings::setDefaultFilePathForTesting(const std::filesystem::path& file)
{
    g_file_path_for_testing = file;
}

// static
std::filesystem::path HostSettings::defaultFilePath()
{
    // Goes before the real location, so everything that relies on the default path, including the
    // short form of isValidPassword, follows the test's file.
    if (!g_file_path_for_testing.empty())
        return g_file_path_for_testing;
    return base::JsonSettings::filePath(base::JsonSettings::Scope::HOST, "etc", "host");
}

// static
bool HostSettings::isDefaultFileReadable()
{
    const std::filesystem::path path = defaultFilePath();
    // A missing file counts as readable, since a host without one simply runs on defaults. The
    // error code is looked at only when access has failed; a refusal for lack of rights gives
    // false.
    return access(path.c_str(), R_OK) == 0 || errno == ENOENT;
}

// Like most getters here, returns the stored value or else the default, and writes nothing back.
uint16_t HostSettings::tcpPort() const
{
    return settings_.get<uint16_t>(kTcpPort, kDefaultTcpPort);
}

void HostSettings::setTcpPort(uint16_t port)
{
    settings_.set<uint16_t>(kTcpPort, port);
}

bool HostSettings::isRouterEnabled() const
{
    // On by default only with a built-in router and its key: a router without a key could never
    // be reached, and the settings dialog rightly refuses to store one.
    return settings_.get<bool>(kRouterEnabled, kDefaultRouterPublicKey[0] != '\0');
}

void HostSettings::setRouterEnabled(bool enable)
{
    settings_.set<bool>(kRouterEnabled, enable);
}

std::u16string HostSettings::routerAddress() const
{
    return settings_.get<std::u16string>(kRouterAddress, kDefaultRouterAddress);
}

void HostSettings::setRouterAddress(const std::u16string& address)
{
    settings_.set<std::u16string>(kRouterAddress, address);
}

uint16_t HostSettings::routerPort() const
{
    return settings_.get<uint16_t>(kRouterPort, kDefaultRouterPort);
}

void HostSettings::setRouterPort(uint16_t port)
{
    settings_.set<uint16_t>(kRouterPort, port);
}

base::ByteArray HostSettings::routerPublicKey() const
{
    // The stored value is raw bytes, while the built-in default is hex text, so only the default
    // goes through fromHex.
    return settings_.get<base::ByteArray>(kRouterPublicKey,
                                          base::fromHex(kDefaultRouterPublicKey));
}

// Takes the decoded key bytes, not their hex form.
void HostSettings::setRouterPublicKey(const base::ByteArray& key)
{
    settings_.set<base::ByteArray>(kRouterPublicKey, key);
}

// Builds a new list from the stored records; changes to it reach the settings only through
// setUserList. Not const, because the first call may have to make and store the seed key.
std::unique_ptr<base::UserList> HostSettings::userList()
{
    auto user_list = std::make_unique<base::UserList>();

    // The field names read here have to match those written by setUserList.
    for (const base::Settings& record : settings_.getArray(kUsers))
    {
        base::User user;
        user.name = record.get<std::u16string>("Name");
        user.group = record.get<std::string>("Group");
        user.salt = record.get<base::ByteArray>("Salt");
        user.verifier = record.get<base::ByteArray>("Verifier");
        user.sessions = record.get<uint32_t>("Sessions");
        user.flags = record.get<uint32_t>("Flags");
        user_list->add(user);
    }

    base::ByteArray seed_key = settings_.get<base::ByteArray>(kSeedKey);
    if (seed_key.empty())
    {
        // Made once and kept: a seed that changed with every read would give a name that is not
        // in the list a new salt each time, which tells a prober that the name does not exist.
        seed_key = base::generateBuffer(kSeedKeySize);
        // Storing puts the key in the map only; it reaches the file with the next write. After a
        // failed read no write will follow, so the key serves just this list.
        if (read_ok_)
            settings_.set<base::ByteArray>(kSeedKey, seed_key);
        else
            LOG(WARNING) << "Settings file unreadable: the seed key is not stored";
    }

    user_list->setSeedKey(seed_key);
    return user_list;
}

// Replaces all stored users and the seed key together. Passing back a list that came from
// userList() keeps its key; a list with an empty key would make the next userList() generate a new
// one.
void HostSettings::setUserList(const base::UserList& user_list)
{
    // The old records go first, so that going from five users to three cannot leave two of the old
    // ones behind.
    settings_.remove(kUsers);

    base::Settings::Array array;
    for (const base::User& user : user_list.list())
    {
        base::Settings record;
        record.set<std::u16string>("Name", user.name);
        record.set<std::string>("Group", user.group);
        record.set<base::ByteArray>("Salt", user.salt);
        record.set<base::ByteArray>("Verifier", user.verifier);
        record.set<uint32_t>("Sessions", user.sessions);
        record.set<uint32_t>("Flags", user.flags);
        array.push_back(std::move(record));
    }

    settings_.setArray(kUsers, array);
    settings_.set<base::ByteArray>(kSeedKey, user_list.seedKey());
}

std::u16string HostSettings::updateServer() const
{
    return settings_.get<std::u16string>(kUpdateServer, kDefaultUpdateServer);
}

void HostSettings::setUpdateServer(const std::u16string& server)
{
    settings_.set<std::u16string>(kUpdateServer, server);
}

uint32_t HostSettings::preferredVideoCapturer() const
{
    return settings_.get<uint32_t>(kPreferredVideoCapturer, 0);
}

void HostSettings::setPreferredVideoCapturer(uint32_t type)
{
    settings_.set<uint32_t>(kPreferredVideoCapturer, type);
}

bool HostSettings::passwordProtection() const
{
    return settings_.get<bool>(kPasswordProtection, false);
}

// Sets only the switch. The hash and salt are stored separately, and isValidPassword does not look
// at this value.
void HostSettings::setPasswordProtection(bool enable)
{
    settings_.set<bool>(kPasswordProtection, enable);
}

// Has to be stored together with the salt from the same createPasswordHash call; with a salt from
// another call the right password would be rejected.
void HostSettings::setPasswordHash(const base::ByteArray& hash)
{
    settings_.set<base::ByteArray>(kPasswordHash, hash);
}

void HostSettings::setPasswordHashSalt(const base::ByteArray& salt)
{
    settings_.set<base::ByteArray>(kPasswordHashSalt, salt);
}

bool HostSettings::oneTimePassword() const
{
    return settings_.get<bool>(kOneTimePassword, true);
}

void HostSettings::setOneTimePassword(bool enable)
{
    settings_.set<bool>(kOneTimePassword, enable);
}

// The range is applied on reading, because the setter stores its argument as it is and the file
// can hold any number: -5 gives 0, and 90,000,000 gives 86,400,000.
int64_t HostSettings::oneTimePasswordExpire() const
{
    return std::clamp<int64_t>(settings_.get<int64_t>(kOneTimePasswordExpire, 0), 0,
                               kMaxOneTimePasswordExpire);
}

void HostSettings::setOneTimePasswordExpire(int64_t milliseconds)
{
    settings_.set<int64_t>(kOneTimePasswordExpire, milliseconds);
}

// Kept between 6 and 16 on reading: a stored 4 gives 6, and a stored 20 gives 16.
int32_t HostSettings::oneTimePasswordLength() const
{
    return std::clamp<int32_t>(settings_.get<int32_t>(kOneTimePasswordLength, 6),
                               kMinOneTimePasswordLength, kMaxOneTimePasswordLength);
}

void HostSettings::setOneTimePasswordLength(int32_t length)
{
    settings_.set<int32_t>(kOneTimePasswordLength, length);
}

uint32_t HostSettings::oneTimePasswordCharacters() const
{
    const uint32_t value = settings_.get<uint32_t>(kOneTimePasswordCharacters,
                                                   kDefaultOneTimePasswordCharacters);
    // A value without any known class would leave no characters to build a password from. A stored
    // 8 gives 8 & 7 = 0 and so the default 4; a stored 12 gives 4, passes, and is returned whole
    // as 12, unknown bit included.
    if (!(value & kOneTimePasswordClasses))
        return kDefaultOneTimePasswordCharacters;
    return value;
}

void HostSettings::setOneTimePasswordCharacters(uint32_t characters)
{
    settings_.set<uint32_t>(kOneTimePasswordCharacters, characters);
}

bool HostSettings::connConfirm() const
{
    return settings_.get<bool>(kConnConfirm, false);
}

void HostSettings::setConnConfirm(bool enable)
{
    settings_.set<bool>(kConnConfirm, enable);
}

// Returned as stored, with no range check, so the caller has to cope with numbers it does not
// know.
int32_t HostSettings::connConfirmNoUserAction() const
{
    return settings_.get<int32_t>(kConnConfirmNoUserAction, 0);
}

void HostSettings::setConnConfirmNoUserAction(int32_t action)
{
    settings_.set<int32_t>(kConnConfirmNoUserAction, action);
}

// Limited on reading like the expiry time: negative values become 0, and 90,000 becomes 60,000.
int64_t HostSettings::autoConnConfirmInterval() const
{
    return std::clamp<int64_t>(settings_.get<int64_t>(kAutoConnConfirmInterval, 0), 0,
                               kMaxAutoConnConfirmInterval);
}

void HostSettings::setAutoConnConfirmInterval(int64_t milliseconds)
{
    settings_.set<int64_t>(kAutoConnConfirmInterval, milliseconds);
}

bool HostSettings::isApplicationShutdownDisabled() const
{
    return settings_.get<bool>(kApplicationShutdownDisabled, false);
}

void HostSettings::setApplicationShutdownDisabled(bool disable)
{
    settings_.set<bool>(kApplicationShutdownDisabled, disable);
}

// static
bool HostSettings::createPasswordHash(std::string_view password, base::ByteArray* hash,
                                      base::ByteArray* salt)
{
    // An empty password is refused here and in isValidPassword, so it can neither be set nor
    // entered.
    if (password.empty() || !hash || !salt)
        return false;

    // A fresh salt for each call means that the same password gives a different hash every time;
    // the hash is of no use without its salt.
    base::ByteArray new_salt = base::generateBuffer(kPasswordSaltSize);
    base::ByteArray new_hash = base::hashT(password, new_salt);
    // The outputs are assigned only after this check, so on failure the caller's hash and salt
    // keep their old values.
    if (new_salt.empty() || new_hash.empty())
        return false;

    *hash = std::move(new_hash);
    *salt = std::move(new_salt);
    return true;
}

// static
bool HostSettings::isValidPassword(std::string_view password)
{
    // Uses the current default path, which a test may have replaced.
    return isValidPassword(password, defaultFilePath());
}

// static
bool HostSettings::isValidPassword(std::string_view password, const std::filesystem::path& file)
{
    if (password.empty())
        return false;

    // Read from the file on each call, so a new password counts from the next check after it was
    // written. Only values are read from this object, so its destructor has nothing to save.
    HostSettings settings(file);
    const base::ByteArray salt = settings.settings_.get<base::ByteArray>(kPasswordHashSalt);
    const base::ByteArray hash = settings.settings_.get<base::ByteArray>(kPasswordHash);
    // If no password was stored, or the file could not be read, every password is refused rather
    // than accepted.
    if (salt.empty() || hash.empty())
        return false;

    const base::ByteArray computed = base::hashT(password, salt);
    // The loop below indexes both arrays by the size of the stored hash, so a stored hash of
    // another length has to be turned away first.
    if (computed.size() != hash.size())
        return false;

    // Constant time: how much of a guess matched must not show in the answer's timing.
    uint8_t difference = 0;
    // Runs over all bytes with no early exit. Equal bytes give 0, while 0x5A against 0x5B gives 1,
    // and a bit once set stays set, so the result is 0 only if every byte matched.
    for (size_t i = 0; i < hash.size(); ++i)
        difference |= computed[i] ^ hash[i];
    return difference == 0;
}

} // namespace host
