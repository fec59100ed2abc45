#include "proto/system_info_category.h"

#include "proto/serialization.h"
#include "proto/system_info.pb.h"
#include "proto/system_info_constants.h"

#include <gtest/gtest.h>

#include <set>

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
