#ifndef HOST_HOST_KEY_STORAGE_H
#define HOST_HOST_KEY_STORAGE_H

#include "base/memory/byte_array.h"
#include "host/router_controller.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// The host keys the router handed out, one per session name, in "etc/host_key.json" beside the
// host settings, so that every user session gets its host ID back after a restart.
class HostKeyStorage : public RouterController::KeyStorage
{
public:
    HostKeyStorage();
    // The same over another file; tests use it.
    explicit HostKeyStorage(const std::filesystem::path& file);

    static std::filesystem::path defaultFilePath();

    // "session/" and the upper-case hexadecimal BLAKE2s-256 hash of the name's UTF-8 bytes.
    static std::string keyName(std::string_view session_name);

    // Empty when there is none.
    base::ByteArray key(std::string_view session_name) const override;
    // Stores the key and writes the file at once.
    void setKey(std::string_view session_name, const base::ByteArray& key) override;

private:
    static std::string entryName(std::string_view session_name);

    const std::filesystem::path path_;
};

} // namespace host

#endif // HOST_HOST_KEY_STORAGE_H
