#include "base/licenses_reader.h"

#include "base/files/sysfs_util.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <map>

namespace base {

namespace {

// 'Key = "value"' lines; '#' starts a comment line.
std::map<std::string, std::string> licenseFields(const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::string_view rest(text);
    while (!rest.empty())
    {
        const size_t end = rest.find('\n');
        const std::string_view line = trimWhitespaceASCII(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);

        const size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
            continue;
        const std::string_view key = trimWhitespaceASCII(line.substr(0, equals));
        std::string_view value = trimWhitespaceASCII(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        fields.emplace(std::string(key), toValidUtf8(value));
    }
    return fields;
}

} // namespace

LicensesReader::LicensesReader(const std::filesystem::path& root)
{
    const std::filesystem::path dir = underRoot(root, "/etc/vmware");
    for (const std::string& name : listDirectory(dir))
    {
        // The workstation's licences, as the registry keys "License.ws..." elsewhere.
        if (name.rfind("license-ws", 0) != 0)
            continue;
        std::optional<std::string> text = readFileToString(dir / name, 64 * 1024);
        if (!text)
            continue;
        std::map<std::string, std::string> fields = licenseFields(*text);
        const std::string& product = fields["ProductID"];
        const std::string& serial = fields["Serial"];
        if (product.empty() || serial.empty())
            continue;
        licenses_.push_back({ product, serial, fields["LicenseVersion"], fields["LicenseType"] });
    }
}

} // namespace base
