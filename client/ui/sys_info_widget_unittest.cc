/*
 * Checks the text, address and clipboard helpers of SysInfoWidget, then drives whole pages through
 * the signals and actions a user would cause. A page test builds a report, passes it to
 * setSystemInfo(), makes a row current and triggers an action found by its object name. The
 * outcome is read from the clipboard or from a handler that stands in for the desktop's browser.
 * The clipboard keeps its text between steps, so several checks rely on what the step before left
 * there.
 */
#include "client/ui/sys_info_widget.h"

#include "client/ui/sys_info_test_util.h"
#include "client/ui/sys_info_widget_connections.h"
#include "client/ui/sys_info_widget_devices.h"
#include "client/ui/sys_info_widget_applications.h"
#include "client/ui/sys_info_widget_env_vars.h"
#include "client/ui/sys_info_widget_summary.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

namespace client {

namespace {

namespace si = proto::system_info;

// Takes the web addresses the pages would open in the desktop's browser.
class UrlCatcher final : public QObject
{
    Q_OBJECT

public:
    // The handler is registered for the whole process and called by slot name, so open() must stay
    // a slot that takes a QUrl. The destructor unregisters it, or Qt would be left with a pointer
    // to a destroyed object.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~UrlCatcher() final { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    // Addresses in the order they were opened; the last check of the search test reads them by
    // index.
    QStringList urls;

public slots:
    // FullyEncoded keeps escapes such as %26 in the text, so the tests can tell an encoded
    // ampersand from a separator.
    void open(const QUrl& url) { urls.append(url.toString(QUrl::FullyEncoded)); }
};

// Gives null when the page has no action of that name. One test uses this to prove an action
// absent.
QAction* action(QWidget* page, const char* name)
{
    return page->findChild<QAction*>(QString::fromLatin1(name));
}

} // namespace

TEST(SysInfoWidgetTest, UnitTexts)
{
    // The unit is chosen before rounding: 1048575 is one byte short of 1 MB, so it stays in kB,
    // where 1023.999 rounds to 1024. 500107862016 divided by 1024 three times is 465.76, shown as
    // 465.8. Negative sizes keep their sign.
    const std::pair<int64_t, const char*> sizes[] = {
        { 0, "0 B" }, { -5, "-5 B" }, { 1023, "1023 B" }, { 1024, "1 kB" }, { 1536, "1.5 kB" },
        { 1048575, "1024 kB" }, { 1LL << 40, "1 TB" }, { 500107862016LL, "465.8 GB" },
    };
    for (const auto& [size, text] : sizes)
        EXPECT_EQ(SysInfoWidget::sizeToString(size), QString::fromLatin1(text)) << size;

    // Speeds step by 1000 where sizes step by 1024, so 1000 is already 1 Kbps.
    const std::pair<uint64_t, const char*> speeds[] = {
        { 999, "999 bps" }, { 1000, "1 Kbps" }, { 100000000, "100 Mbps" }, { 1000000000, "1 Gbps" },
        { 2500000000ULL, "2.5 Gbps" },
    };
    for (const auto& [speed, text] : speeds)
        EXPECT_EQ(SysInfoWidget::speedToString(speed), QString::fromLatin1(text)) << speed;

    // Leading units that are zero are left out, but every unit below the first one shown is
    // written, zero or not: 3600 gives hours, minutes and seconds. 90061 is 86400 + 3600 + 60 + 1,
    // one of each.
    const std::pair<uint64_t, const char*> delays[] = {
        { 0, "0 seconds" }, { 59, "59 seconds" }, { 61, "1 minutes 1 seconds" },
        { 3600, "1 hours 0 minutes 0 seconds" }, { 86400, "1 days 0 hours 0 minutes 0 seconds" },
        { 90061, "1 days 1 hours 1 minutes 1 seconds" },
        // Far beyond any real uptime, the day count keeps all its digits.
        { 86400ULL * 4000000000ULL, "4000000000 days 0 hours 0 minutes 0 seconds" },
    };
    for (const auto& [delay, text] : delays)
        EXPECT_EQ(SysInfoWidget::delayToString(delay), QString::fromLatin1(text)) << delay;
}

TEST(SysInfoWidgetTest, SearchTextIsEncodedForTheUrl)
{
    // A space becomes a plus and escapes use lower-case hex. Letters of other scripts stay
    // readable, while the euro sign becomes its three UTF-8 bytes. The last case is a surrogate
    // pair in a QString and must come out as one four-byte sequence, not as two halves.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("a&b c"), QStringLiteral("a%26b+c") },
        { QStringLiteral("PCI\\VEN_8086&DEV_1234"), QStringLiteral("PCI%5cVEN_8086%26DEV_1234") },
        { QStringLiteral("-._~"), QStringLiteral("-._~") },
        { QString::fromUtf8("Größe 日本"), QString::fromUtf8("Größe+日本") },
        { QString::fromUtf8("€/#"), QStringLiteral("%e2%82%ac%2f%23") },
        { QString::fromUtf8("\U0001F600"), QStringLiteral("%f0%9f%98%80") },
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(SysInfoWidget::urlEncode(text), encoded) << text.toStdString();

    EXPECT_EQ(SysInfoWidget::searchUrl(QStringLiteral("x y")),
              QStringLiteral("https://www.google.com/search?q=x+y"));
}

TEST(SysInfoWidgetTest, CopyRowAndColumn)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text shows that the calls with null items below leave the clipboard as it was.
    clipboard->setText(QStringLiteral("before"));

    SysInfoWidget::copyRow(nullptr);
    SysInfoWidget::copyColumn(nullptr, 0);
    EXPECT_EQ(test::clipboardText(), QStringLiteral("before"));

    // The item belongs to no tree that would delete it, so the test owns it.
    std::unique_ptr<QTreeWidgetItem> parameter(
        SysInfoWidget::createParameterItem(QStringLiteral("Name"), std::string("box")));
    SysInfoWidget::copyRow(parameter.get());
    EXPECT_EQ(test::clipboardText(), QStringLiteral("Name: box"));

    // With text in column 0 only, the row still takes the form of name and colon, with nothing
    // after it.
    QTreeWidgetItem group;
    group.setText(0, QStringLiteral("Computer"));
    SysInfoWidget::copyRow(&group);
    EXPECT_EQ(test::clipboardText(), QStringLiteral("Computer: "));

    // Longer rows are joined with single spaces and the empty third cell is dropped, so no double
    // space appears between TCP and 22.
    QTreeWidgetItem row(QStringList{ "sshd", "TCP", "", "22" });
    SysInfoWidget::copyRow(&row);
    EXPECT_EQ(test::clipboardText(), QStringLiteral("sshd TCP 22"));

    // An empty cell leaves the clipboard alone.
    SysInfoWidget::copyColumn(&row, 2);
    EXPECT_EQ(test::clipboardText(), QStringLiteral("sshd TCP 22"));
    SysInfoWidget::copyColumn(&row, 3);
    EXPECT_EQ(test::clipboardText(), QStringLiteral("22"));
}

TEST(SysInfoWidgetTest, CopyActionsOfTheFamilies)
{
    si::SystemInfo report;
    auto* connection = report.mutable_connections()->add_connection();
    connection->set_process_name("curl");
    connection->set_protocol("TCP");
    connection->set_local_address("10.0.0.5");
    connection->set_remote_port(443);

    // A list copies the cell in the column the mouse last entered; column 0 before that.
    SysInfoWidgetConnections list(nullptr);
    list.setSystemInfo(report);
    QTreeWidget* tree = list.treeWidget();
    // Without mouse tracking the view reports entered items only while a button is held, and the
    // remembered column would not follow the pointer.
    EXPECT_TRUE(tree->hasMouseTracking());
    tree->setCurrentItem(tree->topLevelItem(0));
    action(&list, "action_copy_value")->trigger();
    EXPECT_EQ(test::clipboardText(), QStringLiteral("curl"));
    // Emitting the signal replaces real mouse movement; column 2 holds the local address.
    emit tree->itemEntered(tree->topLevelItem(0), 2);
    action(&list, "action_copy_value")->trigger();
    EXPECT_EQ(test::clipboardText(), QStringLiteral("10.0.0.5"));
    action(&list, "action_copy_row")->trigger();
    // The local port was never set and shows as 0, while the empty text cells leave no gap.
    EXPECT_EQ(test::clipboardText(), QStringLiteral("curl TCP 10.0.0.5 0 443"));
    EXPECT_EQ(action(&list, "action_copy_name"), nullptr);

    // A parameter page copies column 1 as its value, whatever the mouse did.
    si::SystemInfo variables;
    auto* variable = variables.mutable_environment_variables()->add_variable();
    variable->set_name("HOME");
    variable->set_value("/root");
    SysInfoWidgetEnvVars parameters(nullptr);
    parameters.setSystemInfo(variables);
    QTreeWidget* parameter_tree = parameters.treeWidget();
    parameter_tree->setCurrentItem(parameter_tree->topLevelItem(0));
    // On a list this would make column 0 the one to copy; here the value must still come from
    // column 1.
    emit parameter_tree->itemEntered(parameter_tree->topLevelItem(0), 0);
    action(&parameters, "action_copy_value")->trigger();
    EXPECT_EQ(test::clipboardText(), QStringLiteral("/root"));
    action(&parameters, "action_copy_name")->trigger();
    EXPECT_EQ(test::clipboardText(), QStringLiteral("HOME"));

    // Double-clicking a row copies the row.
    emit parameter_tree->itemDoubleClicked(parameter_tree->topLevelItem(0), 1);
    // The click was reported for column 1, yet the whole row is copied.
    EXPECT_EQ(test::clipboardText(), QStringLiteral("HOME: /root"));
}

TEST(SysInfoWidgetTest, SearchLooksUpTheDeviceIdOrTheProgramName)
{
    // Has to exist before the first search is triggered, or the address would go to the real
    // browser.
    UrlCatcher catcher;

    si::SystemInfo report;
    auto* device = report.mutable_windows_devices()->add_device();
    device->set_friendly_name("Network card");
    device->set_device_id("PCI\\VEN_8086&DEV_100E");
    // This device has a name but no ID to search for.
    report.mutable_windows_devices()->add_device()->set_friendly_name("No id");
    SysInfoWidgetDevices devices(nullptr);
    devices.setSystemInfo(report);
    QTreeWidget* tree = devices.treeWidget();
    QAction* search = action(&devices, "action_find_device");

    // No current row, then a row without a device ID: nothing is opened.
    search->trigger();
    // Rows are found by text because the list is sorted and need not keep the report's order.
    tree->setCurrentItem(tree->findItems(QStringLiteral("No id"), Qt::MatchExactly).value(0));
    search->trigger();
    EXPECT_TRUE(catcher.urls.isEmpty());

    tree->setCurrentItem(tree->findItems(QStringLiteral("Network card"), Qt::MatchExactly).value(0));
    search->trigger();
    // The escapes are upper case here although urlEncode() writes %5c: the address has passed
    // through QUrl, which normalizes them.
    EXPECT_EQ(catcher.urls.join(QLatin1Char(' ')).toStdString(),
              "https://www.google.com/search?q=PCI%5CVEN_8086%26DEV_100E");

    si::SystemInfo programs;
    auto* program = programs.mutable_applications()->add_application();
    program->set_name("Office Suite");
    program->set_version("7.4");
    SysInfoWidgetApplications applications(nullptr);
    applications.setSystemInfo(programs);
    applications.treeWidget()->setCurrentItem(applications.treeWidget()->topLevelItem(0));
    action(&applications, "action_search_in_google")->trigger();
    // Index 0 still holds the device search, so the program's address is the second one. The
    // version is not part of the query.
    EXPECT_EQ(catcher.urls.value(1).toStdString(), "https://www.google.com/search?q=Office+Suite");
}

TEST(SysInfoWidgetTest, FormsAndRequests)
{
    SysInfoWidgetDevices devices(nullptr);
    EXPECT_EQ(devices.objectName(), QStringLiteral("SysInfoDevices"));
    EXPECT_EQ(devices.size(), QSize(715, 495));
    QTreeWidget* tree = devices.treeWidget();
    EXPECT_EQ(tree->objectName(), QStringLiteral("tree"));
    EXPECT_EQ(tree->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(tree->indentation(), 0);
    EXPECT_TRUE(tree->isSortingEnabled());
    EXPECT_EQ(tree->headerItem()->text(4), QStringLiteral("Device ID"));
    // Stops the test here if the action is missing, since the next line dereferences it.
    ASSERT_NE(action(&devices, "action_find_device"), nullptr);
    EXPECT_EQ(action(&devices, "action_find_device")->text(), QStringLiteral("Search in Google"));

    SysInfoWidgetSummary summary(nullptr);
    // Device lists can be sorted by the user, but the grouped summary must not be.
    EXPECT_FALSE(summary.treeWidget()->isSortingEnabled());
    EXPECT_EQ(summary.treeWidget()->headerItem()->text(0), QStringLiteral("Parameter"));

    // The base request names the category and nothing else.
    const si::SystemInfoRequest request = devices.request();
    EXPECT_EQ(request.category(), devices.category());
    EXPECT_FALSE(request.has_event_logs_data());
    // The literal is spelled out because the comparison of request and category above would still
    // pass if both changed together.
    EXPECT_EQ(devices.category(), "1451B77D-276E-47BB-989B-D8B61A468F8B");
}

} // namespace client

#include "sys_info_widget_unittest.moc"
