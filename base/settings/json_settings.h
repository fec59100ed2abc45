#ifndef BASE_SETTINGS_JSON_SETTINGS_H
#define BASE_SETTINGS_JSON_SETTINGS_H

#include "base/settings/settings.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace base {

// Settings loaded from a JSON file when constructed and written back when destroyed after a
// change. Every leaf of the file is a string; nested objects form the "/" key paths. A file of
// the mode YES holds the JSON text protected by OSCrypt.
//
// Writes are atomic (temporary file, fsync, rename), files are created owner-only, and a file
// that exists but cannot be read is never replaced: the write fails and the old file stays.
class JsonSettings : public Settings
{
public:
    enum class Scope : int32_t { APPLICATION = 0, HOST = 1 };
    enum class Encrypted : int32_t { YES = 0, NO = 1 };

    JsonSettings(Scope scope, Encrypted encrypted, std::string_view folder_name,
                 std::string_view file_name);
    ~JsonSettings() override;

    JsonSettings(const JsonSettings&) = delete;
    JsonSettings& operator=(const JsonSettings&) = delete;

    // HOST files lie beside the executable, APPLICATION files in the user's configuration
    // folder ($XDG_CONFIG_HOME/ravlin): folder name, then file name with the extension "json".
    // Empty when a name is empty or the base folder is unknown.
    static std::filesystem::path filePath(Scope scope, std::string_view folder_name,
                                          std::string_view file_name);

    bool isWritable() const;
    const std::filesystem::path& filePath() const { return path_; }

    static bool readFile(const std::filesystem::path& file, Map& map, Encrypted encrypted);
    static bool writeFile(const std::filesystem::path& file, const Map& map, Encrypted encrypted);

private:
    const Encrypted encrypted_;
    const std::filesystem::path path_;
};

} // namespace base

#endif // BASE_SETTINGS_JSON_SETTINGS_H
