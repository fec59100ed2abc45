#ifndef BASE_APPLICATIONS_READER_H
#define BASE_APPLICATIONS_READER_H

#include <filesystem>
#include <string>
#include <vector>

namespace base {

// The installed packages of the dpkg database (/var/lib/dpkg/status), in the database's order.
class ApplicationsReader
{
public:
    struct Application
    {
        std::string name;
        std::string version;
        std::string publisher;
        std::string install_date;     // YYYYMMDD, local time, of the package's file list.
        std::string install_location;
    };

    explicit ApplicationsReader(const std::filesystem::path& root = "/");

    const std::vector<Application>& applications() const { return applications_; }

private:
    std::vector<Application> applications_;
};

} // namespace base

#endif // BASE_APPLICATIONS_READER_H
