#ifndef BASE_LICENSES_READER_H
#define BASE_LICENSES_READER_H

#include <filesystem>
#include <string>
#include <vector>

namespace base {

// The registration data that software keeps in files on Linux. Of the products whose licences
// the report lists, only the virtualisation product has a Linux form that keeps them: one file per
// licence, /etc/vmware/license-ws-*, of 'Key = "value"' lines. Files are read in name order.
class LicensesReader
{
public:
    struct License
    {
        std::string product_name;
        std::string product_key;
        std::string license_version; // Empty when the file has none.
        std::string license_type;    // Empty when the file has none.
    };

    explicit LicensesReader(const std::filesystem::path& root = "/");

    const std::vector<License>& licenses() const { return licenses_; }

private:
    std::vector<License> licenses_;
};

} // namespace base

#endif // BASE_LICENSES_READER_H
