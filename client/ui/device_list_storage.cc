#include "client/ui/device_list_storage.h"

#include "base/logging.h"
#include "base/settings/json_settings.h"
#include "base/strings/unicode.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace client {

namespace {

constexpr char kDeviceListKey[] = "DeviceList";
constexpr char kUserIdKey[] = "UserId";
constexpr char kAuthKeyKey[] = "AuthKey";
constexpr char kComputerNameKey[] = "ComputerName";

// Settings on a map read from a file.
class MapSettings : public base::Settings
{
public:
    explicit MapSettings(base::Settings::Map map) { this->map() = std::move(map); }
};

// The text as stored: typed getters trim blanks, and a computer name keeps its own.
std::string rawValue(const base::Settings& settings, std::string_view key)
{
    auto it = settings.constMap().find(key);
    return it == settings.constMap().end() ? std::string() : it->second;
}

std::vector<DeviceInfo> parseList(const base::Settings::Map& map)
{
    std::vector<DeviceInfo> list;
    for (const base::Settings& element : MapSettings(map).getArray(kDeviceListKey))
    {
        DeviceInfo device;
        device.userId = base::utf16FromUtf8(rawValue(element, kUserIdKey));
        device.authKey = rawValue(element, kAuthKeyKey);
        device.computerName = base::utf16FromUtf8(rawValue(element, kComputerNameKey));
        list.push_back(std::move(device));
    }
    return list;
}

// Other keys of the file (none are written today) are kept as they are.
base::Settings::Map buildMap(base::Settings::Map map, const std::vector<DeviceInfo>& list)
{
    MapSettings settings(std::move(map));
    settings.remove(kDeviceListKey);

    base::Settings::Array array;
    array.reserve(list.size());
    for (const DeviceInfo& device : list)
    {
        base::Settings element;
        element.set(kUserIdKey, device.userId);
        element.set(kAuthKeyKey, device.authKey);
        element.set(kComputerNameKey, device.computerName);
        array.push_back(std::move(element));
    }
    settings.setArray(kDeviceListKey, array);
    return settings.constMap();
}

// Missing folders are made owner-only: the lists name the computers the user reaches.
bool createFolders(const std::filesystem::path& folder)
{
    std::error_code error;
    if (folder.empty() || std::filesystem::is_directory(folder, error))
        return true;
    if (!createFolders(folder.parent_path()))
        return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Holds an exclusive lock on "<file>.lock" beside the list while it is read, changed and
// written, so that two storages never interleave their saves.
class ScopedFileLock
{
public:
    explicit ScopedFileLock(const std::filesystem::path& file)
    {
        if (!createFolders(file.parent_path()))
        {
            PLOG(ERROR) << "Unable to create the folder of '" << file << "'";
            return;
        }

        const std::string lock_path = file.string() + ".lock";
        fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ == -1)
        {
            PLOG(ERROR) << "Unable to open the lock file '" << lock_path << "'";
            return;
        }

        int ret;
        do
        {
            ret = flock(fd_, LOCK_EX);
        } while (ret != 0 && errno == EINTR);

        if (ret != 0)
        {
            PLOG(ERROR) << "Unable to lock '" << lock_path << "'";
            close(fd_);
            fd_ = -1;
        }
    }

    ~ScopedFileLock()
    {
        if (fd_ != -1)
            close(fd_); // Releases the lock.
    }

    bool isLocked() const { return fd_ != -1; }

private:
    int fd_ = -1;
};

// A damaged file is not written over: it is kept beside the new one for the user to look at.
bool moveAside(const std::filesystem::path& file)
{
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")).toStdString();
    std::filesystem::path target = file;
    target += ".damaged-" + stamp;

    std::error_code error;
    std::filesystem::rename(file, target, error);
    if (error)
    {
        LOG(ERROR) << "The device list '" << file << "' is damaged and cannot be moved aside ("
                   << error.message() << "); it is not written";
        return false;
    }

    LOG(ERROR) << "The device list '" << file << "' was damaged; it is kept as '" << target
               << "' and a new list is written";
    return true;
}

} // namespace

DeviceListStorage::DeviceListStorage(std::string_view folder_name, std::string_view file_name)
    : path_(base::JsonSettings::filePath(base::JsonSettings::Scope::APPLICATION, folder_name,
                                         file_name))
{
    if (path_.empty())
        LOG(ERROR) << "No file for the device list '" << file_name << "'";
    load();
}

DeviceListStorage::~DeviceListStorage()
{
    if (!pending_.empty())
        save();
}

void DeviceListStorage::load()
{
    pending_.clear();
    list_.clear();

    if (path_.empty())
        return;

    base::Settings::Map map;
    if (!base::JsonSettings::readFile(path_, map, base::JsonSettings::Encrypted::NO))
    {
        LOG(ERROR) << "The device list '" << path_ << "' cannot be read; it is shown empty";
        return;
    }

    list_ = parseList(map);
}

bool DeviceListStorage::save()
{
    if (path_.empty())
        return false;

    ScopedFileLock lock(path_);
    if (!lock.isLocked())
        return false;

    base::Settings::Map map;
    if (!base::JsonSettings::readFile(path_, map, base::JsonSettings::Encrypted::NO))
    {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(path_, error);
        if (!std::filesystem::is_regular_file(status) || !moveAside(path_))
            return false;
        map.clear();
    }

    std::vector<DeviceInfo> list = parseList(map);
    for (const Operation& operation : pending_)
        apply(operation, &list);

    if (!base::JsonSettings::writeFile(path_, buildMap(std::move(map), list),
                                       base::JsonSettings::Encrypted::NO))
    {
        LOG(ERROR) << "Unable to write the device list '" << path_ << "'";
        return false;
    }

    list_ = std::move(list);
    pending_.clear();
    return true;
}

void DeviceListStorage::prepend(const DeviceInfo& device)
{
    Operation operation{ Operation::Type::PREPEND, device, device.userId };
    apply(operation, &list_);
    pending_.push_back(std::move(operation));
}

void DeviceListStorage::putFirst(const DeviceInfo& device, size_t max_count)
{
    Operation operation{ Operation::Type::PUT_FIRST, device, device.userId, max_count };
    apply(operation, &list_);
    pending_.push_back(std::move(operation));
}

bool DeviceListStorage::find(DeviceInfo* device, std::u16string_view address) const
{
    auto it = std::find_if(list_.begin(), list_.end(),
                           [&](const DeviceInfo& entry) { return entry.userId == address; });
    if (it == list_.end())
        return false;

    *device = *it;
    return true;
}

bool DeviceListStorage::contains(std::u16string_view address) const
{
    return std::any_of(list_.begin(), list_.end(),
                       [&](const DeviceInfo& entry) { return entry.userId == address; });
}

bool DeviceListStorage::clearAuthKey(std::u16string_view address)
{
    if (!contains(address))
        return false;

    Operation operation{ Operation::Type::CLEAR_AUTH_KEY, DeviceInfo(), std::u16string(address) };
    apply(operation, &list_);
    pending_.push_back(std::move(operation));
    return true;
}

bool DeviceListStorage::remove(std::u16string_view address)
{
    if (!contains(address))
        return false;

    Operation operation{ Operation::Type::REMOVE, DeviceInfo(), std::u16string(address) };
    apply(operation, &list_);
    pending_.push_back(std::move(operation));
    return true;
}

// static
void DeviceListStorage::apply(const Operation& operation, std::vector<DeviceInfo>* list)
{
    auto same_address = [&](const DeviceInfo& entry) { return entry.userId == operation.address; };

    switch (operation.type)
    {
        case Operation::Type::PREPEND:
            list->insert(list->begin(), operation.device);
            break;

        case Operation::Type::PUT_FIRST:
            std::erase_if(*list, same_address);
            list->insert(list->begin(), operation.device);
            if (list->size() > operation.max_count)
                list->resize(std::max<size_t>(operation.max_count, 1));
            break;

        case Operation::Type::CLEAR_AUTH_KEY:
        {
            auto it = std::find_if(list->begin(), list->end(), same_address);
            if (it != list->end())
                it->authKey.clear();
        }
        break;

        case Operation::Type::REMOVE:
            std::erase_if(*list, same_address);
            break;
    }
}

} // namespace client
