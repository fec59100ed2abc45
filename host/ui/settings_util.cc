/*
 * Imports and exports host settings with one routine: both public calls pick the default settings
 * file as one end, the caller's path as the other, and hand them to copySettings. That routine
 * parses the source, asks before overwriting and writes the target, and it reports its own
 * failures. The callers add only the success message. With |silent| set no box appears, so the
 * result and the log are all that tells the outcome.
 */
#include "host/ui/settings_util.h"

#include "base/logging.h"
#include "base/settings/json_settings.h"
#include "host/host_settings.h"

#include <QMessageBox>

#include <system_error>

namespace host {

// static
bool SettingsUtil::importFromFile(const std::filesystem::path& path, bool silent, QWidget* parent)
{
    const std::filesystem::path target = HostSettings::defaultFilePath();
    LOG(INFO) << "Import settings from '" << path.string() << "' to '" << target.string() << "'";

    // No box is needed here for a false result: copySettings has already shown one, or the user
    // has just declined the overwrite.
    const bool result = copySettings(path, target, silent, parent);
    if (result && !silent)
    {
        QMessageBox::information(parent, tr("Information"),
                                 tr("The configuration was successfully imported."),
                                 QMessageBox::Ok);
    }
    return result;
}

// static
bool SettingsUtil::exportToFile(const std::filesystem::path& path, bool silent, QWidget* parent)
{
    const std::filesystem::path source = HostSettings::defaultFilePath();
    LOG(INFO) << "Export settings from '" << source.string() << "' to '" << path.string() << "'";

    const bool result = copySettings(source, path, silent, parent);
    if (result && !silent)
    {
        QMessageBox::information(parent, tr("Information"),
                                 tr("The configuration was successfully exported."),
                                 QMessageBox::Ok);
    }
    return result;
}

// static
bool SettingsUtil::copySettings(const std::filesystem::path& source_path,
                                const std::filesystem::path& target_path, bool silent,
                                QWidget* parent)
{
    std::error_code error_code;
    // The overloads with an error code do not throw. For a file that is simply missing exists()
    // leaves the code clear, and for an empty path it is not called at all, which is why the log
    // below has a text of its own.
    if (source_path.empty() || !std::filesystem::exists(source_path, error_code))
    {
        LOG(WARNING) << "Source settings file does't exist ("
                     << (error_code ? error_code.message() : std::string("No such file or directory"))
                     << ")";
        if (!silent)
        {
            QMessageBox::warning(parent, tr("Warning"), tr("Source settings file does not exist."),
                                 QMessageBox::Ok);
        }
        return false;
    }

    // The size serves the log only, so a failure here does not stop the copy. On an error
    // file_size returns the largest possible number, hence the 0 logged in its place.
    const std::uintmax_t size = std::filesystem::file_size(source_path, error_code);
    if (error_code)
        LOG(WARNING) << "Failed to get settings file size (" << error_code.message() << ")";
    LOG(INFO) << "Source settings file exist (" << (error_code ? 0 : size) << " bytes)";

    base::JsonSettings::Map map;
    // The whole source is parsed before the target is looked at, so a damaged file is refused
    // without an overwrite question and cannot harm the existing settings.
    if (!base::JsonSettings::readFile(source_path, map, base::JsonSettings::Encrypted::NO))
    {
        LOG(WARNING) << "Failed to read source file: " << source_path.string();
        if (!silent)
        {
            QMessageBox::warning(parent, tr("Warning"),
                tr("Unable to read the source file: the file is damaged or has an unknown format."),
                QMessageBox::Ok);
        }
        return false;
    }
    LOG(INFO) << "File read successfully: " << source_path.string();

    // A silent copy overwrites an existing target without asking; the question belongs to the
    // interactive path, where No is the default.
    if (std::filesystem::exists(target_path, error_code))
    {
        if (!silent)
        {
            const QMessageBox::StandardButton answer = QMessageBox::warning(parent, tr("Warning"),
                tr("The existing settings will be overwritten. Continue?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes)
            {
                LOG(INFO) << "Copy settings canceled by user";
                // A refusal returns false just like an error, so a caller cannot tell the two
                // apart by the result.
                return false;
            }
        }
        LOG(INFO) << "Target settings file already exist and will be overwritten";
    }
    else
    {
        LOG(INFO) << "Target settings file does't exist. New file will be created";
    }

    // writeFile replaces the target through a temporary file and a rename: a failed write
    // leaves the old file as it was.
    if (!base::JsonSettings::writeFile(target_path, map, base::JsonSettings::Encrypted::NO))
    {
        LOG(WARNING) << "Failed to write destination file: " << target_path.string();
        if (!silent)
        {
            QMessageBox::warning(parent, tr("Warning"), tr("Unable to write the target file."),
                                 QMessageBox::Ok);
        }
        return false;
    }

    LOG(INFO) << "File written successfully: " << target_path.string();
    return true;
}

} // namespace host
