#ifndef PROTO_SYSTEM_INFO_CATEGORY_H
#define PROTO_SYSTEM_INFO_CATEGORY_H

#include <optional>
#include <string_view>

namespace proto::system_info {

class SystemInfo;

// The seventeen categories of the report, in the order of their views.
enum class Category {
  SUMMARY,
  DEVICES,
  VIDEO_ADAPTERS,
  MONITORS,
  PRINTERS,
  POWER_OPTIONS,
  DRIVERS,
  SERVICES,
  ENVIRONMENT_VARIABLES,
  EVENT_LOGS,
  NETWORK_ADAPTERS,
  ROUTES,
  CONNECTIONS,
  NETWORK_SHARES,
  LICENSES,
  APPLICATIONS,
  OPEN_FILES
};

inline constexpr int kCategoryCount = 17;

// The identifier (GUID text) of |category|.
std::string_view categoryId(Category category);

// The category whose identifier equals |id| byte for byte; none for any other
// text, including the empty one and a lower-case spelling.
std::optional<Category> categoryFromId(std::string_view id);

// Where a received report goes: by its footer alone, never by the order of
// requests. None when the report has no footer or the footer names no category.
std::optional<Category> reportCategory(const SystemInfo& report);

}  // namespace proto::system_info

#endif  // PROTO_SYSTEM_INFO_CATEGORY_H
