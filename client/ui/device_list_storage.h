#ifndef CLIENT_UI_DEVICE_LIST_STORAGE_H
#define CLIENT_UI_DEVICE_LIST_STORAGE_H

#include "client/ui/device_info.h"

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace client {

// One list of remembered computers, kept in a plain JSON file of the user's configuration
// folder ($XDG_CONFIG_HOME/ravlin/<folder>/<file>.json); only the credentials in it are
// encrypted. Several windows and processes keep the same files: changes made here are
// remembered as operations and replayed on the file's current content under a file lock when
// saved, so a save never drops what another storage saved in the meantime.
// Addresses compare as exact strings. UI thread only.
class DeviceListStorage
{
public:
    // Reads the file.
    DeviceListStorage(std::string_view folder_name, std::string_view file_name);
    // Saves changes that were not saved yet.
    ~DeviceListStorage();

    DeviceListStorage(const DeviceListStorage&) = delete;
    DeviceListStorage& operator=(const DeviceListStorage&) = delete;

    // The program's two lists: recent computers (newest first, at most kMaxRecentCount) and
    // favourites.
    static constexpr char kFolderName[] = "etc";
    static constexpr char kRecentFileName[] = "device";
    static constexpr char kFavoritesFileName[] = "userdevice";
    static constexpr size_t kMaxRecentCount = 5;

    // Reads the file again; changes not saved yet are dropped. A damaged file reads as an
    // empty list (it is logged and kept until the next save moves it aside).
    void load();

    // Applies the changes made since the last load or save to the file's current content and
    // writes it; the list then holds the result. False when the file cannot be written (the
    // changes are kept for a later attempt).
    bool save();

    std::vector<DeviceInfo> devices() const { return list_; }

    // Inserts a copy at the front, without looking for an entry of the same address.
    void prepend(const DeviceInfo& device);
    // Puts |device| at the front, drops the other entries of its address and then the oldest
    // ones beyond |max_count|.
    void putFirst(const DeviceInfo& device, size_t max_count);

    bool find(DeviceInfo* device, std::u16string_view address) const;
    bool contains(std::u16string_view address) const;
    // Forgets the credentials of the first entry of |address|; false when there is none.
    bool clearAuthKey(std::u16string_view address);
    // Removes every entry of |address|; false when there was none.
    bool remove(std::u16string_view address);

    const std::filesystem::path& filePath() const { return path_; }

private:
    struct Operation
    {
        enum class Type { PREPEND, PUT_FIRST, CLEAR_AUTH_KEY, REMOVE };

        Type type;
        DeviceInfo device;
        std::u16string address;
        size_t max_count = 0;
    };

    static void apply(const Operation& operation, std::vector<DeviceInfo>* list);

    const std::filesystem::path path_;
    std::vector<DeviceInfo> list_;
    std::vector<Operation> pending_;
};

} // namespace client

#endif // CLIENT_UI_DEVICE_LIST_STORAGE_H
