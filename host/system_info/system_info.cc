/*
 * Answers a system information request by running the filler that its category names. The
 * byte-array overload parses the request, hands it with an empty reply to the other overload and
 * serializes the result. That other overload treats an empty category as the summary and otherwise
 * looks the category up in a table of closures. The fillers defined here cover the computer,
 * operating system and processor blocks of the summary and the environment variables; they take
 * values from base::SysInfo and base::Environment and write them straight into the reply.
 */
#include "host/system_info/system_info.h"

#include "base/environment.h"
#include "base/logging.h"
#include "base/strings/unicode.h"
#include "base/sys_info.h"
#include "host/system_info/system_info_fillers.h"
#include "proto/system_info.pb.h"
#include "proto/system_info_constants.h"
#include "proto/serialization.h"

#include <functional>
#include <string_view>

namespace host {

namespace {

namespace si = proto::system_info;

// Shared by the empty category and the named summary, so that both give the same blocks.
void fillSummary(Reply* system_info, const Root& root)
{
    fillComputer(system_info, root);
    fillOperatingSystem(system_info, root);
    fillProcessor(system_info, root);
    fillBios(system_info, root);
    fillMotherboard(system_info, root);
    fillMemory(system_info, root);
    fillLogicalDrives(system_info, root);
}

} // namespace

void fillComputer(Reply* system_info, const Root& root)
{
    // mutable_computer() creates the sub-message, so it is present even if every field stays
    // empty.
    si::Computer* computer = system_info->mutable_computer();
    computer->set_name(base::SysInfo::computerName());
    computer->set_domain(base::SysInfo::computerDomain(root));
    computer->set_workgroup(base::SysInfo::computerWorkgroup(root));
    // A negative uptime would turn into a huge number when cast, -1 into 18446744073709551615, so
    // it is reported as 0.
    const int64_t uptime = base::SysInfo::uptime();
    computer->set_uptime(uptime > 0 ? static_cast<uint64_t>(uptime) : 0);
}

void fillOperatingSystem(Reply* system_info, const Root& root)
{
    si::OperatingSystem* operating_system = system_info->mutable_operating_system();
    operating_system->set_name(base::SysInfo::operatingSystemName(root));
    operating_system->set_version(base::SysInfo::operatingSystemVersion());
    operating_system->set_arch(base::SysInfo::operatingSystemArchitecture());
    operating_system->set_key(base::SysInfo::operatingSystemKey());
    operating_system->set_install_date(base::SysInfo::operatingSystemInstallDate(root));
}

void fillProcessor(Reply* system_info, const Root& root)
{
    si::Processor* processor = system_info->mutable_processor();
    // A hypervisor may put any bytes into the processor's texts.
    processor->set_vendor(base::toValidUtf8(base::SysInfo::processorVendor()));
    processor->set_model(base::toValidUtf8(base::SysInfo::processorName()));
    processor->set_packages(static_cast<uint32_t>(
        base::SysInfo::countProcessors(base::SysInfo::kRelationProcessorPackage, root)));
    processor->set_cores(static_cast<uint32_t>(
        base::SysInfo::countProcessors(base::SysInfo::kRelationProcessorCore, root)));
    processor->set_threads(static_cast<uint32_t>(base::SysInfo::countLogicalProcessors(root)));
}

void fillEnvironmentVariables(Reply* system_info)
{
    for (const auto& [name, value] : base::Environment::list())
    {
        // Asking for the sub-message inside the loop leaves it unset when the environment has no
        // variables.
        si::EnvironmentVariables_Variable* variable =
            system_info->mutable_environment_variables()->add_variable();
        variable->set_name(name);
        variable->set_value(value);
    }
}

void createSystemInfo(const si::SystemInfoRequest& request, si::SystemInfo* system_info,
                      const std::filesystem::path& root)
{
    const std::string& category = request.category();
    if (category.empty())
    {
        fillSummary(system_info, root);
        return;
    }

    LOG(INFO) << "Requested system info category: " << category;
    // Set before the lookup, so that a category no filler knows still gets its name back in the
    // footer.
    system_info->mutable_footer()->set_category(category);

    struct Filler
    {
        std::string_view category;
        std::function<void()> fill;
    };

    // Building the table runs no filler; the closures hold references to the arguments and are
    // called before this function returns. Licences and applications ask for their sub-message
    // themselves, so it is present in the reply even when their filler adds no entry.
    const Filler fillers[] =
    {
        { si::kSummary, [&] { fillSummary(system_info, root); } },
        { si::kDevices, [&] { fillDevices(system_info, root); } },
        { si::kVideoAdapters, [&] { fillVideoAdapters(system_info, root); } },
        { si::kMonitors, [&] { fillMonitors(system_info, root); } },
        { si::kPrinters, [&] { fillPrinters(system_info, root); } },
        { si::kPowerOptions, [&] { fillPowerOptions(system_info, root); } },
        { si::kDrivers, [&] { fillDrivers(system_info, root); } },
        { si::kServices, [&] { fillServices(system_info, root); } },
        { si::kEnvironmentVariables, [&] { fillEnvironmentVariables(system_info); } },
        { si::kEventLogs, [&] { fillEventLogs(system_info, request.event_logs_data(), root); } },
        { si::kNetworkAdapters, [&] { fillNetworkAdapters(system_info, root); } },
        { si::kRoutes, [&] { fillRoutes(system_info, root); } },
        { si::kConnections, [&] { fillConnections(system_info, root); } },
        { si::kNetworkShares, [&] { fillNetworkShares(system_info, root); } },
        { si::kLicenses, [&] { fillLicenses(system_info->mutable_licenses(), root); } },
        { si::kApplications, [&] { fillApplications(system_info->mutable_applications(), root); } },
        { si::kOpenFiles, [&] { fillOpenFiles(system_info, root); } },
    };

    for (const Filler& filler : fillers)
    {
        // The comparison is exact: another letter case or surrounding braces find no filler.
        if (filler.category == category)
        {
            filler.fill();
            return;
        }
    }

    LOG(WARNING) << "Unknown system info category: " << category;
}

base::ByteArray createSystemInfo(const base::ByteArray& request, const std::filesystem::path& root)
{
    si::SystemInfoRequest parsed;
    // The empty array cannot be mistaken for a report, which carries at least the computer block
    // or a footer.
    if (!base::parse(request, &parsed))
    {
        LOG(WARNING) << "Unable to parse system info request";
        return base::ByteArray();
    }

    si::SystemInfo system_info;
    createSystemInfo(parsed, &system_info, root);

    return base::serialize(system_info);
}

} // namespace host
