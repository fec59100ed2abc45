/*
 * Drives the event-log page without a host. A test takes a request, either the one page_.request()
 * returns or one captured from the systemInfoRequest signal, gives it to answer() to build the
 * matching reply, passes that to setSystemInfo() and then checks the widgets through the form.
 * Only signalled requests land in requests_, so its indexes count paging and type choices, not
 * direct calls to request(). The sorting test fills in its own reply, because it needs chosen
 * times, levels and IDs.
 */
#include "client/ui/sys_info_widget_event_logs.h"

#include "client/ui/sys_info_test_util.h"
#include "client/ui/sys_info_widget_event_logs_form.h"
#include "proto/system_info_constants.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace client {

namespace {

namespace si = proto::system_info;
using Event = si::EventLogs::Event;

// The host's answer to |request| from a log of |total| records of |type|: the page it asks for,
// newest first, record i of the log at time 1700000000 - i.
si::SystemInfo answer(const si::SystemInfoRequest& request, uint32_t total, si::EventLogs::Type type)
{
    si::SystemInfo reply;
    reply.mutable_footer()->set_category(request.category());
    si::EventLogs* logs = reply.mutable_event_logs();
    logs->set_type(type);
    logs->set_total_records(total);

    // The range is cut at the end of the log: start 2000 and count 1000 with a total of 2500 give
    // records 2000 to 2499, so 500 events. A total of 0 gives none.
    const uint32_t start = request.event_logs_data().record_start();
    const uint32_t end = std::min(total, start + request.event_logs_data().record_count());
    for (uint32_t i = start; i < end; ++i)
    {
        Event* event = logs->add_event();
        event->set_time(1700000000 - i);
        event->set_level(i % 2 ? Event::LEVEL_WARNING : Event::LEVEL_INFORMATION);
        // The index goes into the ID and the text as well as the time, so a row can be traced back
        // to its place in the log.
        event->set_event_id(i);
        event->set_source("kernel");
        event->set_description("record " + std::to_string(i));
    }
    return reply;
}

// Collects the texts in list order, so one comparison covers the number of pages, their order and
// their wording.
QStringList pageItems(QComboBox* combobox)
{
    QStringList items;
    for (int i = 0; i < combobox->count(); ++i)
        items.append(combobox->itemText(i));
    return items;
}

class EventLogsTest : public testing::Test
{
protected:
    // The handler runs directly inside the emit, so a request is already in requests_ when click()
    // or an emitted activated() returns, with no event loop needed.
    EventLogsTest()
    {
        QObject::connect(&page_, &SysInfoWidget::systemInfoRequest,
                         [this](const si::SystemInfoRequest& request) { requests_.push_back(request); });
    }

    SysInfoWidgetEventLogs::Form* ui() const { return page_.form(); }

    // Has no parent because the fixture holds the page by value; a Qt parent would try to delete
    // it.
    SysInfoWidgetEventLogs page_{ nullptr };
    std::vector<si::SystemInfoRequest> requests_;
};

} // namespace

// The signalled requests are, in order: the third page, "Previous" to the second page, the third
// page again, and the Security log.
TEST_F(EventLogsTest, PagesThroughTwoAndAHalfThousandRecords)
{
    // The window's refresh: the first page of the system log; the controls wait for the reply.
    si::SystemInfoRequest request = page_.request();
    EXPECT_EQ(request.category(), si::kEventLogs);
    EXPECT_EQ(request.event_logs_data().type(), si::EventLogs::TYPE_SYSTEM);
    EXPECT_EQ(request.event_logs_data().record_start(), 0u);
    EXPECT_EQ(request.event_logs_data().record_count(), 1000u);
    EXPECT_FALSE(ui()->combobox_type->isEnabled());
    EXPECT_FALSE(ui()->button_next->isEnabled());

    page_.setSystemInfo(answer(request, 2500, si::EventLogs::TYPE_SYSTEM));
    // 2500 records at 1000 a page make two full pages and a last one of 500.
    EXPECT_EQ(pageItems(ui()->combobox_page),
              (QStringList{ "Page 1/3", "Page 2/3", "Page 3/3" }));
    EXPECT_EQ(ui()->combobox_page->currentIndex(), 0);
    EXPECT_FALSE(ui()->button_prev->isEnabled());
    EXPECT_TRUE(ui()->button_next->isEnabled());
    EXPECT_TRUE(ui()->combobox_type->isEnabled());
    EXPECT_EQ(page_.treeWidget()->topLevelItemCount(), 1000);
    EXPECT_TRUE(page_.treeWidget()->isColumnHidden(5));

    // The first row is current and its text fills the description pane.
    QTreeWidgetItem* first = page_.treeWidget()->topLevelItem(0);
    EXPECT_EQ(page_.treeWidget()->currentItem(), first);
    // Column 5 is hidden and carries the full description, so the pane can be compared with the
    // row itself.
    EXPECT_EQ(ui()->edit_description->toPlainText(), first->text(5));
    EXPECT_TRUE(ui()->edit_description->isEnabled());

    // The third page through the list, then back with "Previous".
    emit ui()->combobox_page->activated(2);
    // An assert rather than an expect, since the lines below index requests_ and must not run when
    // nothing was captured.
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].event_logs_data().record_start(), 2000u);
    EXPECT_EQ(requests_[0].event_logs_data().record_count(), 1000u);
    page_.setSystemInfo(answer(requests_[0], 2500, si::EventLogs::TYPE_SYSTEM));
    EXPECT_EQ(page_.treeWidget()->topLevelItemCount(), 500);
    // Emitting activated() does not select an entry in the combobox, so index 2 has been set by
    // the page.
    EXPECT_EQ(ui()->combobox_page->currentIndex(), 2);
    EXPECT_TRUE(ui()->button_prev->isEnabled());
    EXPECT_FALSE(ui()->button_next->isEnabled());

    ui()->button_prev->click();
    ASSERT_EQ(requests_.size(), 2u);
    // One page back from record 2000 is record 1000.
    EXPECT_EQ(requests_[1].event_logs_data().record_start(), 1000u);

    // Another type asks for its first record; the reply resets the paging.
    page_.setSystemInfo(answer(requests_[1], 2500, si::EventLogs::TYPE_SYSTEM));
    // Moves to the third page again, so the start is 2000 when the type changes and a return to 0
    // can be told from a start that was never moved.
    emit ui()->combobox_page->activated(2);
    page_.setSystemInfo(answer(requests_[2], 2500, si::EventLogs::TYPE_SYSTEM));
    const int security = ui()->combobox_type->findText(QStringLiteral("Security"));
    emit ui()->combobox_type->activated(security);
    ASSERT_EQ(requests_.size(), 4u);
    EXPECT_EQ(requests_[3].event_logs_data().type(), si::EventLogs::TYPE_SECURITY);
    EXPECT_EQ(requests_[3].event_logs_data().record_start(), 0u);
    // Exactly 1000 records fill one page; the total must not produce an empty second one.
    page_.setSystemInfo(answer(requests_[3], 1000, si::EventLogs::TYPE_SECURITY));
    EXPECT_EQ(page_.currentType(), si::EventLogs::TYPE_SECURITY);
    EXPECT_EQ(page_.startRecord(), 0u);
    EXPECT_EQ(pageItems(ui()->combobox_page), (QStringList{ "Page 1/1" }));
    EXPECT_FALSE(ui()->button_next->isEnabled());
    EXPECT_FALSE(ui()->button_prev->isEnabled());
}

// The type does not change here, only the start does, so the return to the first page cannot
// depend on the type being different.
TEST_F(EventLogsTest, ChoosingTheShownTypeAgainStartsAtItsFirstPage)
{
    page_.setSystemInfo(answer(page_.request(), 2500, si::EventLogs::TYPE_SYSTEM));
    emit ui()->combobox_page->activated(2);
    page_.setSystemInfo(answer(requests_.back(), 2500, si::EventLogs::TYPE_SYSTEM));

    emit ui()->combobox_type->activated(ui()->combobox_type->findText(QStringLiteral("System")));
    EXPECT_EQ(requests_.back().event_logs_data().record_start(), 0u);
    page_.setSystemInfo(answer(requests_.back(), 2500, si::EventLogs::TYPE_SYSTEM));

    // The rows are the first page's, and so are the page list and the next refresh.
    EXPECT_EQ(ui()->combobox_page->currentIndex(), 0);
    EXPECT_EQ(page_.request().event_logs_data().record_start(), 0u);
    EXPECT_FALSE(ui()->button_prev->isEnabled());
}

// The largest 32-bit total would need 4294968 pages of 1000 records; the list stops at kMaxPages,
// and the cap also shows in the "1/1000" label.
TEST_F(EventLogsTest, PageListOfAHostileTotalIsCapped)
{
    page_.setSystemInfo(answer(page_.request(), 0xFFFFFFFF, si::EventLogs::TYPE_SYSTEM));
    // The cast matches the signed count() and avoids comparing signed with unsigned.
    EXPECT_EQ(ui()->combobox_page->count(), static_cast<int>(SysInfoWidgetEventLogs::kMaxPages));
    EXPECT_EQ(ui()->combobox_page->itemText(0), QStringLiteral("Page 1/1000"));
    EXPECT_TRUE(ui()->button_next->isEnabled());
}

// Covers two different cases: a log that exists but has no records, which still shows one page,
// and a reply without an event-log section, which disables the list and the page choice but leaves
// the type selectable.
TEST_F(EventLogsTest, EmptyLogAndMissingSection)
{
    page_.setSystemInfo(answer(page_.request(), 0, si::EventLogs::TYPE_SYSTEM));
    EXPECT_EQ(pageItems(ui()->combobox_page), (QStringList{ "Page 1/1" }));
    EXPECT_EQ(page_.treeWidget()->topLevelItemCount(), 0);
    EXPECT_FALSE(ui()->button_next->isEnabled());
    EXPECT_FALSE(ui()->button_prev->isEnabled());
    EXPECT_TRUE(ui()->edit_description->toPlainText().isEmpty());
    EXPECT_FALSE(ui()->edit_description->isEnabled());
    EXPECT_FALSE(ui()->label_description->isEnabled());

    // Called for its effect on the controls, which then wait for a reply; the request itself is
    // not needed.
    page_.request();
    page_.setSystemInfo(si::SystemInfo());
    EXPECT_FALSE(page_.treeWidget()->isEnabled());
    EXPECT_FALSE(ui()->combobox_page->isEnabled());
    EXPECT_TRUE(ui()->combobox_type->isEnabled());

    // A normal reply after the missing section must bring the list back.
    page_.setSystemInfo(answer(page_.request(), 10, si::EventLogs::TYPE_SYSTEM));
    EXPECT_TRUE(page_.treeWidget()->isEnabled());
}

TEST_F(EventLogsTest, LevelsAndSorting)
{
    si::SystemInfo reply;
    reply.mutable_footer()->set_category(si::kEventLogs);
    si::EventLogs* logs = reply.mutable_event_logs();
    logs->set_type(si::EventLogs::TYPE_SYSTEM);
    logs->set_total_records(4);
    // Times, levels and IDs are given in an order that matches neither expected sorting, so the
    // rows have to be moved for the checks to pass.
    const std::tuple<uint64_t, Event::Level, uint32_t> events[] = {
        { 1000, Event::LEVEL_SUCCESS, 9 },      // 1970, sorts first by time
        { 1700000000, Event::LEVEL_AUDIT_FAILURE, 10 },
        { 99999, Event::LEVEL_ERROR, 100 },
        { 1600000000, Event::LEVEL_AUDIT_SUCCESS, 2 },
    };
    for (const auto& [time, level, id] : events)
    {
        Event* event = logs->add_event();
        event->set_time(time);
        event->set_level(level);
        event->set_event_id(id);
    }
    page_.setSystemInfo(reply);

    QTreeWidget* tree = page_.treeWidget();
    auto column = [tree](int c)
    {
        QStringList texts;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts.append(tree->topLevelItem(i)->text(c));
        return texts;
    };

    // By time, not by the displayed text of the time.
    tree->sortByColumn(0, Qt::AscendingOrder);
    // Ascending times 1000, 99999, 1600000000 and 1700000000 belong to IDs 9, 100, 2 and 10.
    EXPECT_EQ(column(3), (QStringList{ "9", "100", "2", "10" }));
    // LEVEL_SUCCESS is expected to read "Unknown", unlike LEVEL_AUDIT_SUCCESS, which has its own
    // text.
    EXPECT_EQ(column(1), (QStringList{ "Unknown", "Error", "Audit Success", "Audit Failure" }));
    // Event IDs sort as text.
    tree->sortByColumn(3, Qt::AscendingOrder);
    EXPECT_EQ(column(3), (QStringList{ "10", "100", "2", "9" }));

    // An empty description leaves the pane empty and disabled.
    tree->setCurrentItem(tree->topLevelItem(1));
    // None of the four events sets a description, so the result does not depend on which row the
    // sorting put second.
    EXPECT_FALSE(ui()->edit_description->isEnabled());
}

} // namespace client
