#ifndef HOST_UI_SETTINGS_UTIL_H
#define HOST_UI_SETTINGS_UTIL_H

#include <QCoreApplication>

#include <filesystem>

class QWidget;

namespace host {

// Copies host settings between the host settings file and a file the user names. The target is
// written from the parsed keys, so it always has the normal settings-file form.
class SettingsUtil
{
    Q_DECLARE_TR_FUNCTIONS(SettingsUtil)

public:
    static bool importFromFile(const std::filesystem::path& path, bool silent, QWidget* parent);
    static bool exportToFile(const std::filesystem::path& path, bool silent, QWidget* parent);
    static bool copySettings(const std::filesystem::path& source_path,
                             const std::filesystem::path& target_path, bool silent,
                             QWidget* parent);

private:
    SettingsUtil() = delete;
};

} // namespace host

#endif // HOST_UI_SETTINGS_UTIL_H
