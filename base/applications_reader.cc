/*
 * Reads the dpkg status file under a given root in one pass and keeps the packages in either of
 * two installed states. The constructor does the work: it walks the text line by line, gathers the
 * fields of one paragraph in local strings, and turns them into an Application at a blank line or
 * at the end. The install date comes from the package's file list in the info directory. A status
 * file that cannot be read leaves the list empty.
 */
#include "base/applications_reader.h"

#include "base/files/sysfs_util.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <ctime>
#include <string_view>

#include <sys/stat.h>

namespace base {

namespace {

// Looks for "editor.list" first; "editor:amd64.list" is tried when that fails and an architecture
// is known. With neither file the date is empty.
std::string installDate(const std::filesystem::path& info_dir, const std::string& package,
                        const std::string& architecture)
{
    struct stat info;
    if (stat((info_dir / (package + ".list")).c_str(), &info) != 0 &&
        (architecture.empty() ||
         stat((info_dir / (package + ":" + architecture + ".list")).c_str(), &info) != 0))
    {
        return std::string();
    }

    struct tm local;
    const time_t when = info.st_mtime;
    if (!localtime_r(&when, &local))
        return std::string();
    // Eight digits and the terminator take 9 of the 16 bytes; 1700049600 gives "20231115" in UTC.
    char buffer[16] = {};
    if (strftime(buffer, sizeof(buffer), "%Y%m%d", &local) == 0)
        return std::string();
    return buffer;
}

// "Jane Doe <jane@example.org>" gives "Jane Doe".
std::string personName(std::string_view maintainer)
{
    const size_t bracket = maintainer.find('<');
    // A field that begins with '<' is kept whole, as cutting there would leave nothing.
    if (bracket != std::string_view::npos && bracket > 0)
        maintainer = maintainer.substr(0, bracket);
    return std::string(trimWhitespaceASCII(maintainer));
}

} // namespace

ApplicationsReader::ApplicationsReader(const std::filesystem::path& root)
{
    std::optional<std::string> status = readFileToString(underRoot(root, "/var/lib/dpkg/status"), 256 << 20);
    if (!status)
        return;
    const std::filesystem::path info_dir = underRoot(root, "/var/lib/dpkg/info");

    std::string package, state, version, maintainer, architecture;
    auto finish = [&]()
    {
        // Only packages whose files are on the disk: "install ok installed" (or held ones).
        if (!package.empty() && (state == "install ok installed" || state == "hold ok installed"))
        {
            Application application;
            application.name = toValidUtf8(package);
            application.version = toValidUtf8(version);
            application.publisher = toValidUtf8(personName(maintainer));
            // Takes the raw package name: the repaired one may no longer match the file on disk.
            application.install_date = installDate(info_dir, package, architecture);
            applications_.push_back(std::move(application));
        }
        package.clear();
        state.clear();
        version.clear();
        maintainer.clear();
        architecture.clear();
    };

    std::string_view text(*status);
    size_t pos = 0;
    while (pos <= text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;

        if (line.empty())
        {
            finish();
            if (end == text.size())
                break;
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t')
            continue; // Continuation of a multi-line field.

        // The first colon splits the line, so "Version: 2:9.0-1" keeps "2:9.0-1" as its value.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, colon);
        const std::string value(trimWhitespaceASCII(line.substr(colon + 1)));
        if (key == "Package")
            package = value;
        else if (key == "Status")
            state = value;
        else if (key == "Version")
            version = value;
        else if (key == "Maintainer")
            maintainer = value;
        else if (key == "Architecture")
            architecture = value;
    }
    // Adds a last paragraph that no blank line closed; after a blank line the package is empty and
    // nothing is added twice.
    finish();
}

} // namespace base
