#ifndef PROTO_SYSTEM_INFO_CONSTANTS_H
#define PROTO_SYSTEM_INFO_CONSTANTS_H

namespace proto::system_info {

// Category identifiers of SystemInfoRequest.category and SystemInfoFooter.category.
// They are compared byte for byte, so the upper case matters.
inline constexpr char kSummary[] = "D9FE7CED-175C-4069-AB80-9B4F897EB376";
inline constexpr char kDevices[] = "1451B77D-276E-47BB-989B-D8B61A468F8B";
inline constexpr char kVideoAdapters[] = "D2867BED-1408-467C-8ABE-6BD8B32DE17B";
inline constexpr char kMonitors[] = "344E1796-EFF2-4F4D-B48B-3A10CEA834B8";
inline constexpr char kPrinters[] = "19193E9A-D2A6-44F8-83D2-A6B0F8651DAC";
inline constexpr char kPowerOptions[] = "838C76EA-D13F-4718-8C7E-D483221ECF99";
inline constexpr char kDrivers[] = "82E18359-39CC-41FA-A8DA-70077F1340FB";
inline constexpr char kServices[] = "F56D910E-9A08-4459-8F11-F0F42817F0CD";
inline constexpr char kEnvironmentVariables[] = "F06EA182-23FB-4347-9C9E-F66582C9EF71";
inline constexpr char kEventLogs[] = "8F2499F5-30B8-42B5-82DF-6FBE0BCCDD6F";
inline constexpr char kNetworkAdapters[] = "A27B3B0E-BF55-43B3-989B-40705DAF3290";
inline constexpr char kRoutes[] = "224C9198-FF86-40B6-96FD-19938B952021";
inline constexpr char kConnections[] = "E720729A-7C96-4603-A46B-91FBC95420D6";
inline constexpr char kNetworkShares[] = "EC295A1A-6CBD-4334-9697-38E542687902";
inline constexpr char kLicenses[] = "7D3320B3-E5A6-43AD-8768-09F9304CEFC7";
inline constexpr char kApplications[] = "E2057608-971B-439C-9A2E-31CB0BA6C6CC";
inline constexpr char kOpenFiles[] = "F851332D-D70E-4D68-A30D-7A3F00E69324";

// Field number of SystemInfo.footer; its high number puts it after every category field.
inline constexpr int kFooterFieldNumber = 128000;

}  // namespace proto::system_info

#endif  // PROTO_SYSTEM_INFO_CONSTANTS_H
