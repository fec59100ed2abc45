#ifndef HOST_SYSTEM_INFO_SYSTEM_INFO_FILLERS_H
#define HOST_SYSTEM_INFO_SYSTEM_INFO_FILLERS_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace base {
class Edid;
} // namespace base

namespace proto::system_info {
class Applications;
class Monitors_Monitor;
class EventLogsData;
class Licenses;
class SystemInfo;
} // namespace proto::system_info

namespace host {

// One filler per category of the report. Each adds its sub-message to |system_info| (only when it
// has an entry, unless said otherwise) and reads the system's files under |root|.
using Reply = proto::system_info::SystemInfo;
using Root = std::filesystem::path;

// Summary blocks.
void fillComputer(Reply* system_info, const Root& root);          // Always present.
void fillOperatingSystem(Reply* system_info, const Root& root);   // Always present.
void fillProcessor(Reply* system_info, const Root& root);         // Always present.
void fillBios(Reply* system_info, const Root& root);
void fillMotherboard(Reply* system_info, const Root& root);
void fillMemory(Reply* system_info, const Root& root);
void fillLogicalDrives(Reply* system_info, const Root& root);
// Names of the SMBIOS memory type and form factor codes; empty for unknown codes.
std::string memoryTypeName(uint8_t type);
std::string memoryFormFactorName(uint8_t form_factor);

// Hardware.
void fillDevices(Reply* system_info, const Root& root);
void fillVideoAdapters(Reply* system_info, const Root& root);
void fillMonitors(Reply* system_info, const Root& root);
// Decodes one EDID into |monitor|; |system_name| is the device's name.
void fillMonitorFromEdid(const base::Edid& edid, const std::string& system_name,
                         proto::system_info::Monitors_Monitor* monitor);
void fillPrinters(Reply* system_info, const Root& root);
void fillPowerOptions(Reply* system_info, const Root& root);      // Always present.

// Software.
void fillDrivers(Reply* system_info, const Root& root);
void fillServices(Reply* system_info, const Root& root);
void fillEnvironmentVariables(Reply* system_info);
// Present whenever the log type is valid.
void fillEventLogs(Reply* system_info, const proto::system_info::EventLogsData& data,
                   const Root& root);
void fillApplications(proto::system_info::Applications* applications, const Root& root);
void fillLicenses(proto::system_info::Licenses* licenses, const Root& root);

// Network.
void fillNetworkAdapters(Reply* system_info, const Root& root);
void fillRoutes(Reply* system_info, const Root& root);
void fillConnections(Reply* system_info, const Root& root);
void fillNetworkShares(Reply* system_info, const Root& root);
void fillOpenFiles(Reply* system_info, const Root& root);

} // namespace host

#endif // HOST_SYSTEM_INFO_SYSTEM_INFO_FILLERS_H
