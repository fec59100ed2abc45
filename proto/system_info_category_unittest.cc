#include "proto/system_info_category.h"

#include "proto/serialization.h"
#include "proto/system_info.pb.h"
#include "proto/system_info_constants.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <utility>

namespace proto::system_info {
namespace {

TEST(SystemInfoCategoryTest, IdentifiersAreDistinctGuidTexts) {
  std::set<std::string_view> seen;
  for (int i = 0; i < kCategoryCount; ++i) {
    const std::string_view id = categoryId(static_cast<Category>(i));
    SCOPED_TRACE(id);
    ASSERT_EQ(id.size(), 36u);
    for (size_t pos : {8u, 13u, 18u, 23u})
      EXPECT_EQ(id[pos], '-');
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF-"), std::string_view::npos);
    EXPECT_TRUE(seen.insert(id).second);
    EXPECT_EQ(categoryFromId(id), static_cast<Category>(i));
  }
}

TEST(SystemInfoCategoryTest, IdentifiersArePinnedToTheirTexts) {
  // Hosts and viewers of every version compare these byte for byte: a changed text is a
  // category that older peers no longer know.
  const std::pair<const char*, const char*> pinned[] = {
      {kSummary, "D9FE7CED-175C-4069-AB80-9B4F897EB376"},
      {kDevices, "1451B77D-276E-47BB-989B-D8B61A468F8B"},
      {kVideoAdapters, "D2867BED-1408-467C-8ABE-6BD8B32DE17B"},
      {kMonitors, "344E1796-EFF2-4F4D-B48B-3A10CEA834B8"},
      {kPrinters, "19193E9A-D2A6-44F8-83D2-A6B0F8651DAC"},
      {kPowerOptions, "838C76EA-D13F-4718-8C7E-D483221ECF99"},
      {kDrivers, "82E18359-39CC-41FA-A8DA-70077F1340FB"},
      {kServices, "F56D910E-9A08-4459-8F11-F0F42817F0CD"},
      {kEnvironmentVariables, "F06EA182-23FB-4347-9C9E-F66582C9EF71"},
      {kEventLogs, "8F2499F5-30B8-42B5-82DF-6FBE0BCCDD6F"},
      {kNetworkAdapters, "A27B3B0E-BF55-43B3-989B-40705DAF3290"},
      {kRoutes, "224C9198-FF86-40B6-96FD-19938B952021"},
      {kConnections, "E720729A-7C96-4603-A46B-91FBC95420D6"},
      {kNetworkShares, "EC295A1A-6CBD-4334-9697-38E542687902"},
      {kLicenses, "7D3320B3-E5A6-43AD-8768-09F9304CEFC7"},
      {kApplications, "E2057608-971B-439C-9A2E-31CB0BA6C6CC"},
      {kOpenFiles, "F851332D-D70E-4D68-A30D-7A3F00E69324"},
  };
  static_assert(std::size(pinned) == 17);
  ASSERT_EQ(kCategoryCount, 17);

  std::set<std::string_view> table;
  for (int i = 0; i < kCategoryCount; ++i)
    table.insert(categoryId(static_cast<Category>(i)));

  for (const auto& [constant, text] : pinned) {
    EXPECT_STREQ(constant, text);
    EXPECT_EQ(table.count(text), 1u) << text;
  }
}

TEST(SystemInfoCategoryTest, OnlyExactIdentifiersMatch) {
  EXPECT_EQ(categoryFromId(kSummary), Category::SUMMARY);
  EXPECT_EQ(categoryFromId(kOpenFiles), Category::OPEN_FILES);
  EXPECT_FALSE(categoryFromId(""));
  EXPECT_FALSE(categoryFromId("d9fe7ced-175c-4069-ab80-9b4f897eb376"));
  EXPECT_FALSE(categoryFromId("{D9FE7CED-175C-4069-AB80-9B4F897EB376}"));
  EXPECT_FALSE(categoryFromId(std::string(kSummary) + " "));
}

TEST(SystemInfoCategoryTest, ReportsAreRoutedByFooterAlone) {
  // Reports of a refresh arriving in reverse order still reach their views.
  for (int i = kCategoryCount - 1; i >= 0; --i) {
    const Category category = static_cast<Category>(i);
    SystemInfo report;
    // A category field that was not asked for does not change the route.
    report.mutable_computer()->set_name("pc");
    report.mutable_footer()->set_category(std::string(categoryId(category)));

    SystemInfo received;
    ASSERT_TRUE(base::parse(base::serialize(report), &received));
    EXPECT_EQ(reportCategory(received), category);
  }

  // The summary answer to an empty request has no footer: no view takes it.
  SystemInfo summary;
  summary.mutable_computer()->set_name("pc");
  EXPECT_FALSE(reportCategory(summary));

  // An unknown category comes back with only its footer and is dropped.
  SystemInfo unknown;
  unknown.mutable_footer()->set_category("d9fe7ced-175c-4069-ab80-9b4f897eb376");
  EXPECT_FALSE(reportCategory(unknown));
}

}  // namespace
}  // namespace proto::system_info
