/*
 * Translates between the category enumeration and its identifier texts through one table, and
 * routes a report by looking up its footer's category there.
 */
#include "proto/system_info_category.h"

#include "proto/system_info.pb.h"
#include "proto/system_info_constants.h"

#include <array>

namespace proto::system_info {

namespace {

// The position is the enumeration value, so the order must match Category. The assertions below
// check the count, not the order: two swapped entries would still compile and misroute reports.
constexpr std::array<std::string_view, kCategoryCount> kIds = {
    kSummary,  kDevices,          kVideoAdapters, kMonitors,    kPrinters,      kPowerOptions,
    kDrivers,  kServices,         kEnvironmentVariables,        kEventLogs,     kNetworkAdapters,
    kRoutes,   kConnections,      kNetworkShares, kLicenses,    kApplications,  kOpenFiles};

static_assert(static_cast<int>(Category::OPEN_FILES) + 1 == kCategoryCount);
static_assert(SystemInfo::kFooterFieldNumber == kFooterFieldNumber);

}  // namespace

// The index is unchecked; pass only named enumerators.
std::string_view categoryId(Category category) {
  return kIds[static_cast<size_t>(category)];
}

std::optional<Category> categoryFromId(std::string_view id) {
  for (size_t i = 0; i < kIds.size(); ++i) {
    if (kIds[i] == id)
      return static_cast<Category>(i);
  }
  return std::nullopt;
}

std::optional<Category> reportCategory(const SystemInfo& report) {
  if (!report.has_footer())
    return std::nullopt;
  return categoryFromId(report.footer().category());
}

}  // namespace proto::system_info
