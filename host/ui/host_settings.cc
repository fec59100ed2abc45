/*
 * Maps host options to named keys of one JSON settings object. Getters also answer for absent
 * keys, and those for one-time password expiry, length and characters and for the automatic
 * confirmation interval correct a stored value that is out of range; setters store what they are
 * given. Accounts form an array under "Users" with a separate "SeedKey" beside it, and reading
 * them can create that key. The password check opens settings of its own, so a new hash and salt
 * count only once the object that set them has written them.
 */
#include "host/ui/host_settings.h"

#include "base/crypto/password_hash.h"
#include "base/crypto/random.h"
#include "base/logging.h"
#include "base/peer/user_list.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace host {

namespace {

constexpr char kFolderName[] = "etc";
constexpr char kFileName[] = "host";
constexpr size_t kPasswordHashSaltSize = 256;

// In milliseconds: 24 * 60 * 60 * 1000, one day.
constexpr int64_t kMaxOneTimePasswordExpire = 86400000;
constexpr uint32_t kMinOneTimePasswordLength = 6;
constexpr uint32_t kMaxOneTimePasswordLength = 16;
constexpr uint32_t kDefaultOneTimePasswordLength = 6;
// The accepted character bits, 7 in all; a stored value must share at least one of them.
constexpr uint32_t kOneTimePasswordAlphabet = 1 | 2 | 4;
constexpr uint32_t kDefaultOneTimePasswordCharacters = 4;
constexpr int64_t kMaxAutoConnConfirmInterval = 60000;

} // namespace

const char16_t HostSettings::kDefaultRouterAddress[] = u"router.orvel.org";
const char HostSettings::kDefaultRouterPublicKey[] =
    "5B3E0A7C91D24F68A1C0E9F7734B2D5E8C6A1F0B9D3E7A2C4F6B8D0E1A3C5E79";
const char16_t HostSettings::kDefaultUpdateServer[] = u"https://update.orvel.org";

HostSettings::HostSettings()
    : settings_(base::JsonSettings::Scope::HOST, base::JsonSettings::Encrypted::NO, kFolderName,
                kFileName)
{
}

HostSettings::~HostSettings() = default;

// static
std::filesystem::path HostSettings::defaultFilePath()
{
    // Must use the same scope, folder and file name as the constructor, or callers would be
    // pointed at a file other than the one the settings use.
    return base::JsonSettings::filePath(base::JsonSettings::Scope::HOST, kFolderName, kFileName);
}

const std::filesystem::path& HostSettings::filePath() const
{
    return settings_.filePath();
}

uint16_t HostSettings::tcpPort() const
{
    return settings_.get<uint16_t>("TcpPort", kDefaultTcpPort);
}

void HostSettings::setTcpPort(uint16_t port)
{
    settings_.set<uint16_t>("TcpPort", port);
}

bool HostSettings::isRouterEnabled() const
{
    return settings_.get<bool>("RouterEnabled", true);
}

void HostSettings::setRouterEnabled(bool enable)
{
    settings_.set<bool>("RouterEnabled", enable);
}

std::u16string HostSettings::routerAddress() const
{
    return settings_.get<std::u16string>("RouterAddress", kDefaultRouterAddress);
}

void HostSettings::setRouterAddress(const std::u16string& address)
{
    settings_.set<std::u16string>("RouterAddress", address);
}

uint16_t HostSettings::routerPort() const
{
    return settings_.get<uint16_t>("RouterPort", kDefaultRouterPort);
}

void HostSettings::setRouterPort(uint16_t port)
{
    settings_.set<uint16_t>("RouterPort", port);
}

base::ByteArray HostSettings::routerPublicKey() const
{
    // The default is hex text, 64 digits for 32 bytes. A stored key is returned as it is, without
    // a check of its length.
    return settings_.get<base::ByteArray>("RouterPublicKey",
                                          base::fromHex(kDefaultRouterPublicKey));
}

void HostSettings::setRouterPublicKey(const base::ByteArray& key)
{
    settings_.set<base::ByteArray>("RouterPublicKey", key);
}

std::u16string HostSettings::updateServer() const
{
    return settings_.get<std::u16string>("UpdateServer", kDefaultUpdateServer);
}

void HostSettings::setUpdateServer(const std::u16string& server)
{
    settings_.set<std::u16string>("UpdateServer", server);
}

uint32_t HostSettings::preferredVideoCapturer() const
{
    return settings_.get<uint32_t>("PreferredVideoCapturer", 0);
}

void HostSettings::setPreferredVideoCapturer(uint32_t type)
{
    settings_.set<uint32_t>("PreferredVideoCapturer", type);
}

bool HostSettings::passwordProtection() const
{
    return settings_.get<bool>("PasswordProtection", false);
}

void HostSettings::setPasswordProtection(bool enable)
{
    settings_.set<bool>("PasswordProtection", enable);
}

base::ByteArray HostSettings::passwordHash() const
{
    // With no default given, an absent hash comes back empty, which isValidPassword takes as no
    // password being set.
    return settings_.get<base::ByteArray>("PasswordHash");
}

void HostSettings::setPasswordHash(const base::ByteArray& hash)
{
    settings_.set<base::ByteArray>("PasswordHash", hash);
}

base::ByteArray HostSettings::passwordHashSalt() const
{
    return settings_.get<base::ByteArray>("PasswordHashSalt");
}

void HostSettings::setPasswordHashSalt(const base::ByteArray& salt)
{
    settings_.set<base::ByteArray>("PasswordHashSalt", salt);
}

bool HostSettings::oneTimePassword() const
{
    return settings_.get<bool>("OneTimePassword", true);
}

void HostSettings::setOneTimePassword(bool enable)
{
    settings_.set<bool>("OneTimePassword", enable);
}

int64_t HostSettings::oneTimePasswordExpire() const
{
    // The limits hold on reading, so a file edited by hand is bounded too: 999999999 gives
    // 86400000 and -1 gives 0. The explicit int64_t is needed because the literal 0 is an int and
    // the types would not deduce alike.
    return std::clamp<int64_t>(settings_.get<int64_t>("OneTimePasswordExpire", 0), 0,
                               kMaxOneTimePasswordExpire);
}

void HostSettings::setOneTimePasswordExpire(int64_t milliseconds)
{
    settings_.set<int64_t>("OneTimePasswordExpire", milliseconds);
}

uint32_t HostSettings::oneTimePasswordLength() const
{
    // A stored 40 gives 16 and a stored 0 gives 6. std::clamp returns a reference to one of its
    // arguments, here possibly a temporary, so the result must be copied within this statement, as
    // the return by value does.
    return std::clamp(settings_.get<uint32_t>("OneTimePasswordLength", kDefaultOneTimePasswordLength),
                      kMinOneTimePasswordLength, kMaxOneTimePasswordLength);
}

void HostSettings::setOneTimePasswordLength(uint32_t length)
{
    settings_.set<uint32_t>("OneTimePasswordLength", length);
}

uint32_t HostSettings::oneTimePasswordCharacters() const
{
    const uint32_t value =
        settings_.get<uint32_t>("OneTimePasswordCharacters", kDefaultOneTimePasswordCharacters);
    // Without any accepted bit there would be no characters to choose from: 8 & 7 is 0, so 8
    // becomes the default 4, while 5 & 7 is 5 and 5 is returned unchanged.
    if (!(value & kOneTimePasswordAlphabet))
        return kDefaultOneTimePasswordCharacters;
    return value;
}

void HostSettings::setOneTimePasswordCharacters(uint32_t characters)
{
    settings_.set<uint32_t>("OneTimePasswordCharacters", characters);
}

bool HostSettings::connConfirm() const
{
    return settings_.get<bool>("ConnConfirm", false);
}

void HostSettings::setConnConfirm(bool enable)
{
    settings_.set<bool>("ConnConfirm", enable);
}

uint32_t HostSettings::connConfirmNoUserAction() const
{
    return settings_.get<uint32_t>("ConnConfirmNoUserAction", 0);
}

void HostSettings::setConnConfirmNoUserAction(uint32_t action)
{
    settings_.set<uint32_t>("ConnConfirmNoUserAction", action);
}

int64_t HostSettings::autoConnConfirmInterval() const
{
    // A negative interval becomes 0 and one above a minute becomes 60000.
    return std::clamp<int64_t>(settings_.get<int64_t>("AutoConnConfirmInterval", 0), 0,
                               kMaxAutoConnConfirmInterval);
}

void HostSettings::setAutoConnConfirmInterval(int64_t milliseconds)
{
    settings_.set<int64_t>("AutoConnConfirmInterval", milliseconds);
}

bool HostSettings::isApplicationShutdownDisabled() const
{
    return settings_.get<bool>("ApplicationShutdownDisabled", false);
}

void HostSettings::setApplicationShutdownDisabled(bool disable)
{
    settings_.set<bool>("ApplicationShutdownDisabled", disable);
}

// Not const, because a missing seed key is stored while reading. The caller owns the returned
// list, and later changes to it reach the settings only through setUserList.
std::unique_ptr<base::UserList> HostSettings::userList()
{
    auto users = std::make_unique<base::UserList>();

    for (const base::Settings& item : settings_.getArray("Users"))
    {
        // The key names and value types here must match those written by setUserList, or accounts
        // would lose fields on the way through the file.
        base::User user;
        user.name = item.get<std::u16string>("Name");
        user.group = item.get<std::string>("Group");
        user.salt = item.get<base::ByteArray>("Salt");
        user.verifier = item.get<base::ByteArray>("Verifier");
        user.sessions = item.get<uint32_t>("Sessions");
        user.flags = item.get<uint32_t>("Flags");
        users->add(user);
    }

    base::ByteArray seed_key = settings_.get<base::ByteArray>("SeedKey");
    if (seed_key.empty())
    {
        seed_key = base::generateBuffer(kSeedKeySize);
        settings_.set<base::ByteArray>("SeedKey", seed_key);
    }
    users->setSeedKey(seed_key);
    return users;
}

// Builds the whole array first, then swaps it in for the stored one; an empty list therefore
// removes all accounts.
void HostSettings::setUserList(const base::UserList& user_list)
{
    base::Settings::Array array;
    for (const base::User& user : user_list.list())
    {
        base::Settings item;
        item.set<std::u16string>("Name", user.name);
        item.set<std::string>("Group", user.group);
        item.set<base::ByteArray>("Salt", user.salt);
        item.set<base::ByteArray>("Verifier", user.verifier);
        item.set<uint32_t>("Sessions", user.sessions);
        item.set<uint32_t>("Flags", user.flags);
        array.push_back(std::move(item));
    }

    // Dropping the old array first makes sure that no entry of a longer earlier list stays behind.
    settings_.remove("Users");
    settings_.setArray("Users", array);

    // The list's own key wins. Without one, a stored key is left alone, and only when both are
    // empty is a new one generated, so the settings hold a key after every save.
    if (!user_list.seedKey().empty())
    {
        settings_.set<base::ByteArray>("SeedKey", user_list.seedKey());
    }
    else if (settings_.get<base::ByteArray>("SeedKey").empty())
    {
        settings_.set<base::ByteArray>("SeedKey", base::generateBuffer(kSeedKeySize));
    }
}

// static
bool HostSettings::createPasswordHash(std::string_view password, base::ByteArray* hash,
                                      base::ByteArray* salt)
{
    // Both outputs are needed, since the hash cannot be checked later without its salt. With
    // either pointer null, nothing is written.
    if (!hash || !salt)
        return false;

    *salt = base::generateBuffer(kPasswordHashSaltSize);
    *hash = base::hashT(password, *salt);
    // An empty hash means that hashing failed. The outputs have been overwritten by then, so
    // callers must look at the result before storing them.
    return !hash->empty();
}

// static
bool HostSettings::isValidPassword(std::string_view password)
{
    HostSettings settings;

    const base::ByteArray salt = settings.passwordHashSalt();
    const base::ByteArray stored_hash = settings.passwordHash();
    // Refusing an empty stored hash also matters for the comparison below: if hashing failed and
    // gave an empty result, two empty hashes would compare as equal.
    if (salt.empty() || stored_hash.empty())
        return false;

    const base::ByteArray hash = base::hashT(password, salt);
    // CRYPTO_memcmp reads the same number of bytes from both buffers, so a stored hash of another
    // length must be turned away first. It returns 0 for equal contents.
    if (hash.size() != stored_hash.size())
        return false;
    return CRYPTO_memcmp(hash.data(), stored_hash.data(), hash.size()) == 0;
}

} // namespace host
