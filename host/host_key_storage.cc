/*
 * Keeps one key per session name in a JSON file that is read afresh on each call, with no copy
 * held in memory. Storing is a read, change and write of the whole file, so the entries of other
 * sessions survive. An empty path turns storage off: lookups give an empty key and storing logs an
 * error.
 */
#include "host/host_key_storage.h"

#include "base/crypto/generic_hash.h"
#include "base/logging.h"
#include "base/settings/json_settings.h"

namespace host {

namespace {

// Loading and storing go straight through the map; the file is written explicitly.
class KeyFile : public base::Settings
{
public:
    Map& mutableMap() { return map(); }
};

} // namespace

HostKeyStorage::HostKeyStorage()
    : HostKeyStorage(defaultFilePath())
{
}

HostKeyStorage::HostKeyStorage(const std::filesystem::path& file)
    : path_(file)
{
}

// static
std::filesystem::path HostKeyStorage::defaultFilePath()
{
    return base::JsonSettings::filePath(base::JsonSettings::Scope::HOST, "etc", "host_key");
}

// static
std::string HostKeyStorage::keyName(std::string_view session_name)
{
    // The entry name has a fixed length whatever the session name holds: 8 characters of prefix
    // and 64 hexadecimal digits for the 32-byte hash.
    base::GenericHash hash(base::GenericHash::BLAKE2s256);
    hash.addData(session_name);
    return "session/" + base::toHex(hash.result());
}

// static
std::string HostKeyStorage::entryName(std::string_view session_name)
{
    // The empty name has an entry of its own. A session really named "console" cannot collide with
    // it, as its entry starts with "session/".
    return session_name.empty() ? std::string("console") : keyName(session_name);
}

base::ByteArray HostKeyStorage::key(std::string_view session_name) const
{
    if (path_.empty())
        return base::ByteArray();

    KeyFile file;
    // An unreadable file looks to the caller the same as a missing key.
    if (!base::JsonSettings::readFile(path_, file.mutableMap(), base::JsonSettings::Encrypted::NO))
        return base::ByteArray();

    return file.get<base::ByteArray>(entryName(session_name));
}

void HostKeyStorage::setKey(std::string_view session_name, const base::ByteArray& key)
{
    if (path_.empty())
    {
        LOG(ERROR) << "No path for the host key storage";
        return;
    }

    KeyFile file;
    if (!base::JsonSettings::readFile(path_, file.mutableMap(), base::JsonSettings::Encrypted::NO))
    {
        // The other sessions' keys are in there; writing would lose them.
        LOG(ERROR) << "Host key storage unreadable; the key is not stored";
        return;
    }

    file.set<base::ByteArray>(entryName(session_name), key);
    base::JsonSettings::writeFile(path_, file.constMap(), base::JsonSettings::Encrypted::NO);
}

} // namespace host
